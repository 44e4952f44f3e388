// The translator's warm-up in a process of its own, as the programs start it: the first
// translations run beside it and come out as they do once it is over.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/cg_compiler.h"

namespace {

using cgcompile::Stage;

// Everything a translation hands to the renderers, as text to compare.
std::string describe(const cgcompile::CompiledStage& s) {
  std::ostringstream out;
  out << s.extensions << "\n" << s.body << "\nvectors " << s.uniformVectors << "\n";
  for (const auto& v : s.inputs) out << "in " << v.semantic << " " << v.type << " " << v.components << "\n";
  for (const auto& v : s.outputs) out << "out " << v.semantic << " " << v.type << " " << v.components << "\n";
  for (const auto& u : s.uniforms)
    out << "uniform " << u.name << " " << static_cast<int>(u.kind) << " " << u.offset << " " << u.rows << "x"
        << u.columns << " " << u.vectorsAreColumns << " " << u.unit << "\n";
  return out.str();
}

const struct {
  Stage stage;
  const char* source;
} kSources[] = {
    {Stage::Vertex,
     "void main(float4 position : POSITION, float3 normal : NORMAL, uniform float4x4 modelViewProj,\n"
     "          out float4 clip : POSITION, out float3 n : TEXCOORD0) {\n"
     "  clip = mul(modelViewProj, position);\n"
     "  n = normal;\n"
     "}\n"},
    {Stage::Fragment,
     "float4 main(float2 uv : TEXCOORD0, uniform float3 Kd, uniform sampler2D texture : TEXUNIT0) : COLOR {\n"
     "  fixed4 t = tex2D(texture, uv);\n"
     "  return float4(Kd * t.rgb, t.a);\n"
     "}\n"},
};

TEST(CgWarmUpTest, FirstTranslationsBesideItAreTheOnesMadeAfter) {
  cgcompile::startWarmUp();
  std::string beside[2], after[2];
  for (int i = 0; i < 2; ++i) {
    std::string log;
    auto stage = cgcompile::compile(kSources[i].source, kSources[i].stage, "main", {}, &log);
    ASSERT_TRUE(stage) << log;
    beside[i] = describe(*stage);
  }
  cgcompile::startWarmUp();  // once a process: a second start does nothing
  cgcompile::forgetTranslations();
  for (int i = 0; i < 2; ++i) {
    std::string log;
    auto stage = cgcompile::compile(kSources[i].source, kSources[i].stage, "main", {}, &log);
    ASSERT_TRUE(stage) << log;
    after[i] = describe(*stage);
    EXPECT_EQ(beside[i], after[i]);
  }
  EXPECT_NE(after[0].find("modelViewProj"), std::string::npos);
  EXPECT_NE(after[1].find("uniform Kd"), std::string::npos);
}

}  // namespace
