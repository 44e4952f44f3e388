// Build tool: writes the built-in sample model that quorvane opens when no file is named.
#include "ffxwriter/byte_writer.h"
#include "ffxwriter/ffx_sample.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  return writeFileBytes(argv[1], ffxw::sampleFfxModel()) ? 0 : 1;
}
