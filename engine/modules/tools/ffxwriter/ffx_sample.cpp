// The sample figure the programs open when no file is named, and a large archive built on it.
#include "ffxwriter/ffx_sample.h"

#include <cmath>
#include <utility>

namespace ffxw {

namespace {
// The figure: bones in file units, y pointing down (the scene's root turns it upright).
struct BoxShape {
  int part;
  int bone;      // the bone that carries the box
  int shoulder;  // -1, or the bone that shares the box's top corners half and half
  int texture;
  int x0, y0, z0, x1, y1, z1;  // in the carrying bone's space
};

// The figure is laid out in units of kSampleUnit file units, so that after the model's 1/128 root
// scale it stands about 200 units tall and fills the view at the start-up camera distance.
constexpr int kSampleUnit = 100;
constexpr int kSampleBoneWorld[5][3] = {{0, 0, 0},
                                        {0, -60 * kSampleUnit, 0},
                                        {0, -130 * kSampleUnit, 0},
                                        {-40 * kSampleUnit, -120 * kSampleUnit, 0},
                                        {40 * kSampleUnit, -120 * kSampleUnit, 0}};

void addBox(Model& m, const BoxShape& box, std::vector<Packet>& positions, std::vector<Packet>& normals) {
  Part& part = m.parts[box.part];
  auto base = static_cast<uint16_t>(part.defaultPositions.size());
  auto nbase = static_cast<uint16_t>(part.defaultNormals.size());
  int xs[2] = {box.x0, box.x1}, ys[2] = {box.y0, box.y1}, zs[2] = {box.z0, box.z1};
  Packet own;
  own.bone = static_cast<uint16_t>(box.bone);
  own.part = static_cast<uint16_t>(box.part);
  own.variant = 0;
  Packet shared;
  shared.bone = static_cast<uint16_t>(box.shoulder < 0 ? 0 : box.shoulder);
  shared.part = own.part;
  shared.variant = 0;
  for (int i = 0; i < 8; ++i) {
    int x = xs[i & 1], y = ys[(i >> 1) & 1], z = zs[(i >> 2) & 1];
    part.defaultPositions.push_back({int16_t(x), int16_t(y), int16_t(z)});
    auto slot = static_cast<uint16_t>(base + i);
    bool top = ((i >> 1) & 1) == 0;  // the box's y0 side meets the shoulder
    if (box.shoulder >= 0 && top) {
      // The same point in the shoulder bone's space.
      int sx = x + kSampleBoneWorld[box.bone][0] - kSampleBoneWorld[box.shoulder][0];
      int sy = y + kSampleBoneWorld[box.bone][1] - kSampleBoneWorld[box.shoulder][1];
      int sz = z + kSampleBoneWorld[box.bone][2] - kSampleBoneWorld[box.shoulder][2];
      auto runBase = static_cast<uint16_t>(slot >> 8);
      own.firstRuns.push_back({runBase, {{int16_t(x), int16_t(y), int16_t(z), 128, uint8_t(slot & 0xFF)}}});
      shared.firstRuns.push_back(
          {runBase, {{int16_t(sx), int16_t(sy), int16_t(sz), 127, uint8_t(slot & 0xFF)}}});
    } else {
      own.singles.push_back({int16_t(x), int16_t(y), int16_t(z), slot});
    }
  }
  positions.push_back(own);
  if (box.shoulder >= 0) positions.push_back(shared);

  // One normal per face: -x, +x, -y, +y, -z, +z.
  const int16_t faceNormals[6][3] = {{-4096, 0, 0}, {4096, 0, 0},  {0, -4096, 0},
                                     {0, 4096, 0},  {0, 0, -4096}, {0, 0, 4096}};
  Packet faces;
  faces.bone = own.bone;
  faces.part = own.part;
  faces.variant = 1;
  for (int f = 0; f < 6; ++f) {
    part.defaultNormals.push_back({faceNormals[f][0], faceNormals[f][1], faceNormals[f][2]});
    faces.singles.push_back({faceNormals[f][0], faceNormals[f][1], faceNormals[f][2], uint16_t(nbase + f)});
  }
  normals.push_back(faces);

  // Faces as corner quads (a, b, c, d around the face), drawn from both sides.
  const int quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                           {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  const double uv[4][2] = {{0, 0}, {32, 0}, {32, 32}, {0, 32}};
  StripGroup group;
  group.texture = static_cast<uint8_t>(box.texture);
  if (box.part == 0) {
    group.flags = kTriangleList | kTwoSided;
    for (int f = 0; f < 6; ++f) {
      const int order[6] = {0, 1, 2, 0, 2, 3};
      for (int k : order)
        group.corners.push_back(
            cornerAt(uint16_t(base + quads[f][k]), uint16_t(nbase + f), uv[k][0], uv[k][1]));
    }
  } else {
    group.flags = kStrips | kTwoSided;
    std::vector<std::vector<Corner>> strips;
    for (int f = 0; f < 6; ++f) {
      const int order[4] = {0, 1, 3, 2};
      std::vector<Corner> strip;
      for (int k : order)
        strip.push_back(cornerAt(uint16_t(base + quads[f][k]), uint16_t(nbase + f), uv[k][0], uv[k][1]));
      strips.push_back(strip);
    }
    group.packets.push_back(strips);
  }
  part.groups.push_back(group);
}

// The two unpack tables have one length: the shorter is padded with empty packets.
void setPackets(Model& m, const std::vector<Packet>& positions, std::vector<Packet> normals) {
  while (normals.size() < positions.size()) {
    Packet empty;
    empty.variant = 1;
    normals.push_back(empty);
  }
  m.positionPackets = positions;
  m.normalPackets = std::move(normals);
}

Image sampleImage(bool face) {
  Image image{32, 32, {}};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      uint8_t c;
      if (face) {
        bool eye = (y >= 10 && y < 15) && ((x >= 7 && x < 12) || (x >= 20 && x < 25));
        bool mouth = y >= 22 && y < 25 && x >= 10 && x < 22;
        c = eye ? 1 : mouth ? 2 : 0;
      } else {
        c = ((x / 8 + y / 8) % 2) ? 3 : 4;
      }
      image.indices.push_back(c);
    }
  return image;
}

Clut sampleClut(bool face) {
  Clut c{};
  auto set = [&](int index, uint8_t r, uint8_t g, uint8_t b) {
    // Stored order swaps bits 3 and 4 of the index.
    int stored = (index & ~0x18) | ((index & 0x08) << 1) | ((index & 0x10) >> 1);
    c[4 * stored + 0] = r;
    c[4 * stored + 1] = g;
    c[4 * stored + 2] = b;
    c[4 * stored + 3] = 128;
  };
  for (int i = 0; i < 256; ++i) set(i, 128, 128, 128);
  if (face) {
    set(0, 240, 200, 170);
    set(1, 30, 40, 90);
    set(2, 170, 40, 40);
  } else {
    set(3, 40, 90, 170);
    set(4, 230, 190, 60);
  }
  return c;
}

std::array<Channel, 9> restChannels(int bone) {
  std::array<Channel, 9> channels;
  for (int c = 0; c < 3; ++c) channels[c] = plainChannel(0);
  // Translations are stored in tenths of file units.
  const int parent[5] = {-1, 0, 1, 1, 1};
  for (int c = 0; c < 3; ++c) {
    int local = kSampleBoneWorld[bone][c] - (parent[bone] < 0 ? 0 : kSampleBoneWorld[parent[bone]][c]);
    channels[3 + c] = local == 0 ? plainChannel(0) : constantChannel(static_cast<int16_t>(local / 10));
  }
  for (int c = 6; c < 9; ++c) channels[c] = plainChannel(1);
  return channels;
}
}  // namespace

SampleWave sampleWave() {
  SampleWave w;
  for (int f = 0; f < 32; ++f) {
    double s = std::sin(f * 2.0 * M_PI / 32.0);
    w.leftArm.push_back(static_cast<int>(std::lround(-400 - 300 * s)));
    w.rightArm.push_back(static_cast<int>(std::lround(400 + 300 * s)));
    w.nod.push_back(static_cast<int>(std::lround(120 * std::sin(f * 4.0 * M_PI / 32.0))));
    w.bob.push_back(static_cast<int>(std::lround((-6 + 2 * std::fabs(s)) * kSampleUnit)));
  }
  return w;
}

Archive sampleArchive() {
  Archive a;
  Model& m = a.model;
  const int parent[5] = {0, 0, 1, 1, 1};
  for (int b = 0; b < 5; ++b) {
    Bone bone;
    bone.parent = static_cast<uint16_t>(parent[b]);
    for (int c = 0; c < 3; ++c)
      bone.translation[c] =
          static_cast<int16_t>(kSampleBoneWorld[b][c] - (b == 0 ? 0 : kSampleBoneWorld[parent[b]][c]));
    m.bones.push_back(bone);
  }
  m.parts.resize(2);
  m.parts[0].defaultBone = 0;
  m.parts[1].defaultBone = 2;
  std::vector<Packet> positions, normals;
  const BoxShape boxes[] = {
      {0, 1, -1, 0, -25, -5, -15, 25, 60, 15},  // torso
      {0, 0, -1, 0, -22, 0, -12, -4, 70, 12},   // left leg
      {0, 0, -1, 0, 4, 0, -12, 22, 70, 12},     // right leg
      {1, 2, -1, 1, -18, -36, -18, 18, 0, 18},  // head
      {1, 3, 1, 0, -14, 0, -8, -2, 65, 8},      // left arm, its top shared with the spine
      {1, 4, 1, 0, 2, 0, -8, 14, 65, 8},        // right arm
  };
  for (BoxShape box : boxes) {
    for (int* v : {&box.x0, &box.y0, &box.z0, &box.x1, &box.y1, &box.z1}) *v *= kSampleUnit;
    addBox(m, box, positions, normals);
  }
  setPackets(m, positions, normals);
  m.palettes = {sampleClut(false), sampleClut(true)};
  m.images = {sampleImage(false), sampleImage(true)};
  m.textures = {{0, 0, 32, 32}, {1, 1, 32, 32}};

  AnimationMember idle;
  AnimationData stand;
  stand.frames = 2;
  for (int b = 0; b < 5; ++b) stand.bones.push_back(restChannels(b));
  idle.animations = {stand};
  a.animations[0] = idle;

  // Waving: arms swing about z, the head nods, the body bobs; 32 frames that loop smoothly.
  AnimationMember battle;
  AnimationData wave;
  wave.frames = 32;
  for (int b = 0; b < 5; ++b) wave.bones.push_back(restChannels(b));
  const SampleWave keys = sampleWave();
  wave.bones[3][2] = keyedChannel(keys.leftArm);
  wave.bones[4][2] = keyedChannel(keys.rightArm);
  wave.bones[2][0] = keyedChannel(keys.nod);
  wave.bones[1][4] = keyedChannel(keys.bob);
  battle.animations = {wave};
  a.animations[1] = battle;
  return a;
}

std::vector<uint8_t> sampleFfxModel() {
  return writeFfb(sampleArchive(), true);
}

Archive largeArchive(size_t minBytes) {
  Archive a = sampleArchive();
  Model& m = a.model;
  // A denser mesh: many more boxes on the figure's bones.
  std::vector<Packet> positions = m.positionPackets, normals = m.normalPackets;
  for (int k = 0; k < 150; ++k) {
    int bone = k % 5;
    BoxShape box{k % 2, bone, -1, k % 6, -10 - k % 7, -10, -10, 10 + k % 5, 10 + k % 3, 10};
    addBox(m, box, positions, normals);
  }
  setPackets(m, positions, normals);
  // Keyed animations for every bone and channel fill about a tenth of the archive.
  AnimationMember battle;
  size_t animationBytes = minBytes / 10;
  size_t perAnimation = 0;
  while (perAnimation * battle.animations.size() < animationBytes || battle.animations.empty()) {
    AnimationData anim;
    anim.frames = 120;
    for (int b = 0; b < 5; ++b) {
      std::array<Channel, 9> bone = restChannels(b);
      for (int c = 0; c < 9; ++c) {
        std::vector<int> totals;
        for (int f = 0; f < anim.frames; ++f)
          totals.push_back(static_cast<int>(std::lround((c < 3 ? 300 : 20) * std::sin((f + c + b) * 0.11))) +
                           (c >= 6 ? 4096 : 0));
        bone[c] = keyedChannel(totals);
      }
      anim.bones.push_back(bone);
    }
    battle.animations.push_back(anim);
    perAnimation = 5 * 9 * 125;
    if (battle.animations.size() >= 60000) break;
  }
  a.animations[1] = battle;

  // Six images fill the rest, as textures take most of the games' archives.
  m.images.clear();
  m.textures.clear();
  size_t rest = writeFfb(a, false).size();
  size_t imageBytes = (minBytes > rest ? minBytes - rest : 0) / 6 + 4096;
  int16_t width = 2048;
  auto height = static_cast<int16_t>((imageBytes + width - 1) / width);
  uint32_t noise = 12345;
  for (int i = 0; i < 6; ++i) {
    Image image{width, height, {}};
    image.indices.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        noise = noise * 1664525u + 1013904223u;
        int shade = ((x / 16 + y / 16 + i) % 4) * 48 + (x + y) / 64 % 32;
        image.indices[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(shade + ((noise >> 28) & 7));
      }
    m.images.push_back(std::move(image));
    m.textures.push_back({uint8_t(i), uint8_t(i % 2), uint16_t(width), uint16_t(height)});
  }
  return a;
}

}  // namespace ffxw
