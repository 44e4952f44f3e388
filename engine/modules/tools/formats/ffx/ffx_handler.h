#pragma once
// quorvane's handler of Final Fantasy X / X-2 ".FFB" archives, always models.

#include <cstdint>
#include <memory>

#include "formats/format_handler.h"

class FfxHandler final : public FormatHandler {
 public:
  bool accepts(const char* path) override;
  using FormatHandler::load;
  std::unique_ptr<Scene> load(const char* path, OpenError* error, DecodeBudget& budget) override;
  size_t decodeLimit() const override;
  int32_t fileKind(const char* path) override;
  const char* filterString() override;
};
