/*
 * Declares the FormatHandler for .raw model files; the using-declaration keeps the base class's
 * other load overloads visible beside the budgeted override.
 */
#pragma once
// quorvane's handler of Final Fantasy XII ".RAW" models.

#include <cstdint>
#include <memory>

#include "formats/format_handler.h"

class Ff12Handler final : public FormatHandler {
 public:
  bool accepts(const char* path) override;
  using FormatHandler::load;
  std::unique_ptr<Scene> load(const char* path, OpenError* error, DecodeBudget& budget) override;
  size_t decodeLimit() const override;
  int32_t fileKind(const char* path) override;
  const char* filterString() override;
};
