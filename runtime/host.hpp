// The native harness: C++ code calling closures, and holding values where the collector sees them.
#pragma once
#include <string>

#include "module.hpp"

namespace zk::host {

// Start-up as main does it, without entering the program.
void start(int argc, char** argv);
// Runs the initialisers of the registered modules numbered up to last, in order. False (with the
// message in *message) when one raised an accident.
bool init_modules(int last = library_module_count(), std::string* message = nullptr);

// A slot in the handle region at the bottom of the frame stack: the collector scans and updates
// it, and its address never changes.
Value* handle(Value v);
// Handles are released in the reverse order of their creation.
class Scope {
 public:
  Scope();
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  Value* mark_;
};

struct Outcome {
  bool accident;  // the call raised; *value is the raised value
  Value* value;   // a handle holding the result or the raised value
};

// Applies f to the arguments in turn (f a1, then the result to a2, ...), catching accidents.
Outcome call(Value f, std::initializer_list<Value> args);

// The bytes of a string value; for other values, their dump.
std::string text(Value v);
std::string dump(Value v);

}  // namespace zk::host
