/*
 * Holds one process-wide factory in a function-local static; makeProgramSet calls it when it is
 * set, and otherwise returns an inert set whose bind and unbind do nothing.
 */
#include "formats/program_set.h"

namespace {
class InertProgramSet final : public ProgramSetBase {
 public:
  void bind(bool, bool) override {}
  void unbind() override {}
};

ProgramSetFactory& factory() {
  static ProgramSetFactory f;
  return f;
}
}  // namespace

void installProgramSetFactory(ProgramSetFactory f) { factory() = std::move(f); }

std::unique_ptr<ProgramSetBase> makeProgramSet() {
  if (factory()) return factory()();
  return std::make_unique<InertProgramSet>();
}
