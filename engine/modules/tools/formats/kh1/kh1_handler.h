#pragma once
// quorvane's handler of Kingdom Hearts ".MDLS" models, which reads each model's ".mset" motions
// with it; ".MSET" files are recognised and never opened on their own.

#include <cstdint>
#include <memory>

#include "formats/format_handler.h"

// Building it prepares the Kingdom Hearts motion engine with the stored game program.
class Kh1Handler final : public FormatHandler {
 public:
  Kh1Handler();
  ~Kh1Handler() override;
  bool accepts(const char* path) override;
  using FormatHandler::load;
  std::unique_ptr<Scene> load(const char* path, OpenError* error, DecodeBudget& budget) override;
  size_t decodeLimit() const override;
  int32_t fileKind(const char* path) override;
  const char* filterString() override;
};
