// The evaluator's expressions: read from text, with every name resolved before anything runs.
#pragma once
#include <string>
#include <vector>

#include "runtime/primitive.hpp"
#include "runtime/value.hpp"

namespace zkeval {

// Expression trees live outside the managed heap and are never freed: running code refers to
// them through static-object values, which the collector leaves alone.
struct Node {
  enum Type { Const, Local, Global, Prim, List, Tuple, Fn, Let, App } type;
  Value value{0, 0};                // Const
  uint32_t depth = 0;               // Local: bindings between the use and its binder;
                                    // Fn: bindings around it (its environment's length)
  const Value* cell = nullptr;      // Global: read when evaluated
  const zk::Primitive* prim = nullptr;
  std::vector<const Node*> items;   // Prim, List, Tuple: the operands; App: f then the arguments;
                                    // Let: the bound expressions
  const Node* body = nullptr;       // Fn, Let
  uint32_t params = 0;              // Fn

  // Computed in the frame that wants the value, without a call of its own: primitives never
  // collect, so a primitive of such operands is one too.
  bool atomic() const {
    if (type == Prim) {
      // A primitive whose result's size comes from the data runs in a frame, which makes room.
      if (prim->room) return false;
      for (const Node* n : items)
        if (n->type == Prim || !n->atomic()) return false;
      return true;
    }
    return type == Const || type == Local || type == Global || type == Fn;
  }
};

struct Source {
  std::string place;  // shown in messages: a file name, "参数1", "标准输入"
  std::string text;
};

// Reads every expression of src; on a fault appends "place:line:column: message" to errors.
// With one_expression, the text must hold exactly one expression.
std::vector<const Node*> read(const Source& src, bool one_expression, std::vector<std::string>& errors);

// True when the text is complete: every list closed and every string ended (for reading a
// terminal line by line).
bool complete(const std::string& text);

// The names that begin with prefix, sorted, for completion at the terminal: 模块.名 after a
// module and its dot, otherwise modules (with their dot), definitions that a bare name reaches,
// the runtime primitives and the keywords.
std::vector<std::string> completions(const std::string& prefix);

}  // namespace zkeval
