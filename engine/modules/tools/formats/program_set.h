#pragma once
// The program binding that a drawn texture slot owns. Readers make one per drawn slot through
// makeProgramSet(); the program that draws installs the factory at start-up (quorvane compiles its
// shader programs, tests count), so no reader depends on a renderer.

#include <functional>
#include <memory>

class ProgramSetBase {
 public:
  virtual ~ProgramSetBase() = default;
  virtual void bind(bool textureOn, bool useNormals) = 0;
  virtual void unbind() = 0;
};

using ProgramSetFactory = std::function<std::unique_ptr<ProgramSetBase>()>;

// Installs the factory that makeProgramSet() calls; an empty factory restores the default, which
// makes program sets that bind nothing.
void installProgramSetFactory(ProgramSetFactory factory);
std::unique_ptr<ProgramSetBase> makeProgramSet();
