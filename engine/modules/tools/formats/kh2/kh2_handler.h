#pragma once
// quorvane's handler of Kingdom Hearts 2 ".MDLX" models: any file that begins with "BAR" and the
// byte 1, whatever its name; ".mset" files are animations and never opened on their own.

#include <cstdint>
#include <memory>

#include "formats/format_handler.h"

class Kh2Handler final : public FormatHandler {
 public:
  bool accepts(const char* path) override;
  using FormatHandler::load;
  std::unique_ptr<Scene> load(const char* path, OpenError* error, DecodeBudget& budget) override;
  size_t decodeLimit() const override;
  int32_t fileKind(const char* path) override;
  const char* filterString() override;
};
