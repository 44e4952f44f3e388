// Writes one file of each format, and the files no handler should show, for the program tests.
#include <string>

#include "ffxwriter/byte_writer.h"
#include "fixtures/ff12_writer.h"
#include "fixtures/ffx_writer.h"
#include "fixtures/kh1_mset_writer.h"
#include "fixtures/kh1_writer.h"
#include "fixtures/kh2_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string dir = argv[1];
  // The sample without its waving animation: it opens at rest, so pictures of it differ only by
  // what a tool changed.
  ffxw::Archive still = ffxw::sampleArchive();
  still.animations[1].reset();
  bool ok = writeFileBytes(dir + "/figure.FFB", ffxw::sampleFfxModel()) &&
            writeFileBytes(dir + "/still.FFB", ffxw::writeFfb(still, true)) &&
            writeFileBytes(dir + "/model.MDLS", kh1fixture::writeMdls(kh1fixture::sampleModel())) &&
            writeFileBytes(dir + "/model.MDLX", writeKh2Model(kh2SampleModel())) &&
            writeFileBytes(dir + "/model.raw", writeFf12Model(ff12SampleModel())) &&
            writeFileBytes(dir + "/anim.MSET", std::vector<uint8_t>(64, 0)) &&
            writeFileBytes(dir + "/garbage.FFB", std::vector<uint8_t>(4096, 0x5A)) &&
            writeFileBytes(dir + "/notes.txt", std::vector<uint8_t>{'h', 'i', '\n'}) &&
            // A Kingdom Hearts model with motions beside it.
            writeFileBytes(dir + "/motion.MDLS", kh1fixture::writeMdls(kh1fixture::sampleModel())) &&
            writeFileBytes(dir + "/motion.mset", writeMset(MsetDesc{}));
  return ok ? 0 : 1;
}
