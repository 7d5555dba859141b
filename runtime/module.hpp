// Modules: their tables of definitions, the initialisation order and the program entry.
//
// A module registers itself when its unit is loaded (ZK_MODULE, ZK_PROGRAM in kit.hpp), and each
// of its definitions joins its table in source order as the unit's statics are initialised. A
// table entry is one definition, or a run of another module's definitions re-exported or declared
// again, which is expanded into single definitions when the modules are linked: at the first look
// at the tables, after every unit has registered. The runtime knows no module by name: the
// library hands it the order of its modules (set_library_order), and the application comes last.
#pragma once
#include <cstddef>
#include <vector>

#include "frame.hpp"

extern "C" {
Next Zelk_程序入口(Value* frame);
Next Zelk程序退出续延(Value* frame);
}

namespace zk {

enum class DefKind : uint8_t { Null, Const, Function, Copy, Computed };

struct Definition {
  const char* name;
  Value* cell;
  DefKind kind;
  Value constant;     // Const
  CodeEntry code;     // Function: the first link; Computed: entered with null, result stored
  const Value* from;  // Copy: the cell copied at initialisation; Function declared again: its source
};

class Module;

// A run of another module's definitions, first to last by name (null: from its first, to its last).
struct Run {
  enum How : uint8_t {
    Reexport,  // each a copy of the source's cell
    Again,     // functions get fresh closures of the same code, constants the same constant
    Repeat,    // of the same sorts as the source's: its names, constants, its functions declared
               // again and its re-exports copied from the source's own cells
  };
  const Module* source;
  const char* first;
  const char* last;
  How how;
};

class Module {
 public:
  // Registers the module. A path that the library's order does not hold stops the program when
  // the modules are linked; so does a second registration of one path.
  Module(const char* path, bool application, CodeEntry init);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const char* path;
  bool application;  // initialised last, whatever its path
  // The table once linked (module_at): every definition in definition order.
  const Definition* defs = nullptr;
  size_t ndefs = 0;
  CodeEntry init;

  bool add(const Definition& d);
  bool add(const Run& r);
  // The module's names (types, other modules): null cells with no name in C++.
  bool add_names(std::initializer_list<const char*> names);

 private:
  friend std::vector<Module*> place_modules(const char* const*, int, const std::vector<Module*>&);
  struct Entry {
    bool is_run;
    Definition def;
    Run run;
  };
  std::vector<Entry> entries_;
  std::vector<Definition> table_;
  bool linked_ = false;
  void link();
};

// Places the modules by their paths in order (the application after it: place count + 1) and
// expands their runs; a path out of the order, a place taken twice, a run that names what its
// source lacks, runs named backwards or a source placed later stop the program with a message.
// Index 0 and places no module takes are null.
std::vector<Module*> place_modules(const char* const* order, int count, const std::vector<Module*>& modules);

// The library's modules in initialisation order, by path. Called once, by the library.
bool set_library_order(const char* const* paths, int count);
// The number of places in the order: the library's modules and the application's.
int module_count();
int library_module_count();
// The module at place order (1-based), or null when the build has none there.
const Module* module_at(int order);

// The body of every module initialiser.
Next run_module_init(Value* F, const Module& m);

// The initialiser of module M, a code entry of its own.
template <const Module* M>
Next module_init(Value* F) {
  return run_module_init(F, *M);
}

// A module initialiser's frame: the first five slots of the frame layout, no closure or argument.
constexpr unsigned kInitFrame = kResume + 1;
// The program entry's own frame: the root frame's five slots and slot 5, which holds its result.
constexpr unsigned kEntryFrame = kClosure + 1;

}  // namespace zk
