#pragma once
// For the scene-graph tests of both editions: a node that records its update (with its world
// matrix at that moment), its draw and its destruction, and a node's children in list order.

#include <string>
#include <utility>
#include <vector>

#include "viewcore/node_list.h"

namespace scenetest {

inline std::vector<std::string> gEvents;

template <class Node>
class TraceNode final : public Node {
 public:
  explicit TraceNode(std::string n) : Node(kModelInstanceKind), name(std::move(n)) {}
  ~TraceNode() override { gEvents.push_back("~" + name); }
  void draw() override { gEvents.push_back("draw " + name); }
  void update() override {
    gEvents.push_back("update " + name);
    worldAtUpdate = this->world;
  }
  std::string name;
  decltype(Node::world) worldAtUpdate = {};
};

template <class Parent>
auto children(const Parent* parent) {
  std::vector<decltype(parent->firstChild)> out;
  for (auto* c = parent->firstChild; c; c = c->nextSibling) out.push_back(c);
  return out;
}

}  // namespace scenetest
