// Build tool: writes the built-in sample model that quorvane opens when no file is named.
#include "fixtures/byte_writer.h"
#include "fixtures/ffx_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  return writeFileBytes(argv[1], ffxw::sampleFfxModel()) ? 0 : 1;
}
