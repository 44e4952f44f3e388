#pragma once
// Writer of Final Fantasy X / X-2 ".FFB" archives: a tar archive, plain or gzip-compressed, holding
// a "model.ffm" and up to four "%d.ffa" animation members. Every record is written from the plain
// values below, so a decoded Scene can be compared with what was asked for.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ffxw {

struct Bone {
  uint16_t parent = 0;
  int16_t rotation[3] = {};  // hundredths of a degree
  int16_t translation[3] = {};
  uint16_t scale[3] = {4096, 4096, 4096};
};

// A corner as stored: slot indices (bit 15 marks a back reference) and u, v in 16-bit fixed point.
struct Corner {
  uint16_t position = 0;
  uint16_t normal = 0;
  uint16_t u = 0;
  uint16_t v = 0;
};
// A corner whose both indices refer k corners back (k >= 1).
Corner backCorner(int k, uint16_t u, uint16_t v);
// A corner of the given slots at u, v in texels.
Corner cornerAt(uint16_t position, uint16_t normal, double u, double v);
// Texels in 16-bit fixed point (sixteenths; negatives as the one's complement of the magnitude).
uint16_t fixed16(double texels);

constexpr uint8_t kTriangleList = 2;
constexpr uint8_t kStrips = 3;
constexpr uint8_t kTwoSided = 4;
constexpr uint8_t kMaterialFlag = 8;

struct StripGroup {
  uint8_t flags = kTriangleList;
  uint8_t texture = 0;
  std::vector<Corner> corners;  // a triangle list: three corners a triangle
  // Strip packets: each packet holds its strips, each strip its corners.
  std::vector<std::vector<std::vector<Corner>>> packets;
};

struct Vec3 {
  int16_t x = 0, y = 0, z = 0;
};

struct Part {
  uint16_t defaultBone = 0;
  std::vector<Vec3> defaultPositions;  // one per position slot
  std::vector<Vec3> defaultNormals;    // one per normal slot
  std::vector<StripGroup> groups;
};

struct Single {
  int16_t x = 0, y = 0, z = 0;
  uint16_t slot = 0;
};
struct RunRecord {
  int16_t x = 0, y = 0, z = 0;
  uint8_t weight = 255;  // 255 is a whole weight
  uint8_t low = 0;       // slot = base * 256 + low
};
struct Run {
  uint16_t base = 0;
  std::vector<RunRecord> records;
};
struct ListRecord {
  int16_t x = 0, y = 0, z = 0;
  uint16_t slot = 0;
  uint16_t weight = 10000;  // 10000 is a whole weight
};

// A vertex packet with its unpack-table entry. Variant 0 carries two run lists, any other variant
// two counted lists.
struct Packet {
  uint16_t bone = 0;
  uint16_t part = 0;
  uint16_t variant = 0;
  std::vector<Single> singles;
  std::vector<Run> firstRuns;
  std::vector<Run> secondRuns;
  uint16_t terminator = 0;  // the record count of a run list's end: 0 or 0xFFFF
  std::vector<ListRecord> firstList;
  std::vector<ListRecord> secondList;
};

// A CLUT in stored order: 256 entries of R, G, B, A (alpha 0 to 128), PS2 CLUT index order.
using Clut = std::array<uint8_t, 1024>;

struct Image {
  int16_t width = 0;
  int16_t height = 0;
  std::vector<uint8_t> indices;  // width x height
};

struct TextureRecord {
  uint8_t image = 0;
  uint8_t palette = 0;
  uint16_t width = 0;
  uint16_t height = 0;
};

struct Model {
  std::vector<Bone> bones;
  std::vector<Part> parts;
  // Both unpack tables have one length; the writer pads the shorter with empty packets.
  std::vector<Packet> positionPackets;
  std::vector<Packet> normalPackets;
  std::vector<Clut> palettes;
  std::vector<Image> images;  // at most 6 when there are palettes
  std::vector<TextureRecord> textures;
};

// Where the writer put things, as distances from the member start (for tests that damage a file).
struct ModelLayout {
  size_t modelSection = 0;
  size_t boneTable = 0;
  size_t partTable = 0;
  size_t positionUnpack = 0;
  size_t normalUnpack = 0;
  size_t textureSection = 0;
  std::vector<size_t> stripTables;             // one per part
  std::vector<std::vector<size_t>> groupData;  // per part, per group
  std::vector<size_t> positionPacketData;
  std::vector<size_t> normalPacketData;
  std::vector<size_t> cluts;
  size_t imageHeaders = 0;
  std::vector<size_t> imageData;
};

std::vector<uint8_t> writeFfm(const Model& model, ModelLayout* layout = nullptr);

// One channel of an animation: the selector (0 zero, 1 default, 2 constant, 3 keyed) and its data.
struct Channel {
  uint8_t selector = 0;
  int16_t constant = 0;
  std::vector<uint8_t> codes;  // the delta codes of a keyed channel
  int lengthField = -1;        // the keyed block's stored length; -1 writes 2 + the codes, made even
};

struct AnimationData {
  uint16_t frames = 0;
  std::vector<std::array<Channel, 9>> bones;  // rotation x y z, translation x y z, scale x y z
};

struct AnimationMember {
  std::vector<AnimationData> animations;
};

struct AnimationLayout {
  size_t header = 0;
  size_t index = 0;
  std::vector<size_t> animations;
  std::vector<size_t> selectors;
  std::vector<size_t> values;
};

std::vector<uint8_t> writeFfa(const AnimationMember& member, AnimationLayout* layout = nullptr);
// Delta codes for the given per-frame deltas, using the short, long and repeat codes.
std::vector<uint8_t> encodeDeltas(const std::vector<int>& deltas);
// A keyed channel that reaches the given raw totals, one per frame.
Channel keyedChannel(const std::vector<int>& totals);
// A channel of the given selector without data: 0 zero, 1 default.
Channel plainChannel(uint8_t selector);
// A constant channel of the given raw value.
Channel constantChannel(int16_t value);

// The reader sums signed bytes; kUnsignedBytes sums them as most tar programs do, kSevenDigits
// writes the right sum with seven digits.
enum class Checksum { kSignedBytes, kUnsignedBytes, kSevenDigits };
struct TarEntry {
  std::string name;
  std::vector<uint8_t> data;
  Checksum checksum = Checksum::kSignedBytes;
};
std::vector<uint8_t> tarHeader(const std::string& name, size_t size,
                               Checksum checksum = Checksum::kSignedBytes);
// Members in order, each padded to 512 bytes, then two zero blocks.
std::vector<uint8_t> writeTar(const std::vector<TarEntry>& entries);
// One gzip member; with headerChecksum it carries the optional header checksum (which only zlib
// checks, so the archive reader inflates it with zlib).
std::vector<uint8_t> gzipBytes(const std::vector<uint8_t>& bytes, bool headerChecksum = false, int level = 6);

struct Archive {
  Model model;
  std::array<std::optional<AnimationMember>, 4> animations;  // "1.ffa" to "4.ffa"
};
std::vector<uint8_t> writeFfb(const Archive& archive, bool compressed);

}  // namespace ffxw
