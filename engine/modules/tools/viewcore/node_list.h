#pragma once
// What both viewers' scene graphs have in common, over either edition's node type: the node's
// place in its parent's child list (each node holds its first child, each child its next sibling,
// in insertion order), its flags and kind, the two operations the traversals call, and the
// traversals themselves.

#include <cstdint>

// What a node of either edition's scene graph is.
enum NodeKind : int32_t {
  kRootNodeKind = 1,
  kModelInstanceKind = 2,
  kCameraNodeKind = 3,
};

// The part of a node that comes before its edition's transform. `Node` is the edition's node
// class, which adds the position, rotation, scale and world matrix, then the head of its child
// list (`firstChild`).
template <class Node>
class SceneNodeBase {
 public:
  explicit SceneNodeBase(int32_t nodeKind) : kind(nodeKind) {}
  SceneNodeBase(const SceneNodeBase&) = delete;
  SceneNodeBase& operator=(const SceneNodeBase&) = delete;
  virtual ~SceneNodeBase() = default;
  virtual void draw() {}
  virtual void update() {}

  Node* parent = nullptr;
  Node* nextSibling = nullptr;
  bool visible = true;  // kept for the node; neither traversal consults it
  bool dirty = true;    // `world` must be recomputed by the next update pass
  int32_t kind;
};

// The root of either edition's tree: a node of kind 1 with the base's draw and update.
template <class Node>
class RootNodeOf final : public Node {
 public:
  RootNodeOf() : Node(kRootNodeKind) {}
};

// Links child at the end of parent's list and sets its parent; the child's own next sibling is
// left as it is (a new node has none).
template <class Node>
void linkAtEnd(Node* parent, Node* child) {
  Node** link = &parent->firstChild;
  while (*link) link = &(*link)->nextSibling;
  *link = child;
  child->parent = parent;
}

// Takes child out of parent's list when it is there; its parent and next sibling are left as
// they were.
template <class Node>
void unlinkFromList(Node* parent, Node* child) {
  for (Node** link = &parent->firstChild; *link; link = &(*link)->nextSibling) {
    if (*link == child) {
      *link = child->nextSibling;
      return;
    }
  }
}

// Deletes a node's children in list order. Each child takes itself out of the list as it goes,
// so its successor is read first.
template <class Node>
void deleteChildren(Node* node) {
  Node* child = node->firstChild;
  while (child) {
    Node* next = child->nextSibling;
    delete child;
    child = next;
  }
}

// The update pass below a node: the edition's transform of the node under its parent's world,
// then the node's own update, then each child in list order under the node's world. A node's
// update therefore runs after its own transform and before anything of its children.
template <class Node, class Matrix, class UpdateTransform>
void updateSubtreeWith(Node* node, const Matrix& parentWorld, UpdateTransform&& updateTransform) {
  updateTransform(node, parentWorld);
  node->update();
  for (Node* child = node->firstChild; child; child = child->nextSibling)
    updateSubtreeWith(child, node->world, updateTransform);
}

// The draw pass: depth first, a node before its children, siblings in the order they were
// appended.
template <class Node>
void drawSubtreeOf(Node* node) {
  node->draw();
  for (Node* child = node->firstChild; child; child = child->nextSibling) drawSubtreeOf(child);
}
