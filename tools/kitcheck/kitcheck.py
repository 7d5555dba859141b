#!/usr/bin/env python3
"""The kit's check pass over one unit: clang parses it with ZK_KIT_CHECK (every call and make-room
a resume label with a marker after it, runtime/kit.hpp) and dumps the bodies' syntax trees, which
this walks for the two rules a compiler does not state:

  - no C++ local lives across a resume point: a local whose scope holds a later call or make-room
    is an error whatever its type, initialised or not, used after it or not;
  - native state (ZK_NATIVE) does not survive a call: one used before a call is written after it
    before it is read;
  - nothing reads ARG after ZK_KEEP_IN_ARG, which has put the kept value in the argument's slot.

Then clang's own diagnostics follow (a jump over an initialised local, a local used uninitialised
on the path from a label), and the exit status is clang's when the rules found nothing.

    kitcheck.py CLANG ARGS...
"""
import json
import subprocess
import sys

CALL, ROOM = 'kit_call_point_', 'kit_room_point_'
LOOPS = ('ForStmt', 'WhileStmt', 'DoStmt', 'CXXForRangeStmt')
WHAT = {CALL: 'call', ROOM: 'make-room'}


class Places:
    """The dump names a location's file and line only where they change from the location printed
    before it; this follows the dump in printing order and resolves every node's place."""

    def __init__(self):
        self.file, self.line = None, None

    def bare(self, loc):
        if 'file' in loc:
            self.file = loc['file']
        if 'line' in loc:
            self.line = loc['line']
        return self.file, self.line

    def loc(self, loc):
        if not loc:
            return None
        if 'spellingLoc' in loc:
            self.bare(loc['spellingLoc'])
            return self.bare(loc['expansionLoc'])
        return self.bare(loc)

    def resolve(self, node):
        node['@loc'] = self.loc(node.get('loc'))
        r = node.get('range')
        if r:
            node['@begin'] = self.loc(r.get('begin'))
            self.loc(r.get('end'))
        for c in node.get('inner', ()):
            if isinstance(c, dict):
                self.resolve(c)


def callee_name(node):
    """The name a call expression's callee refers to, through implicit casts."""
    inner = node.get('inner') or []
    if not inner:
        return None
    c = inner[0]
    while c.get('kind') in ('ImplicitCastExpr', 'ParenExpr') and c.get('inner'):
        c = c['inner'][0]
    if c.get('kind') == 'DeclRefExpr':
        return c.get('referencedDecl', {}).get('name')
    return None


def marker(node):
    """CALL or ROOM when node is the label of a resume point."""
    if node.get('kind') != 'CaseStmt':
        return None
    inner = node.get('inner') or []
    if len(inner) >= 2 and inner[-1].get('kind') == 'CallExpr':
        name = callee_name(inner[-1])
        if name in (CALL, ROOM):
            return name
    return None


def first_point(node):
    """The first resume point inside node, in source order, not looking into lambdas."""
    m = marker(node)
    if m:
        return node, m
    if node.get('kind') == 'LambdaExpr':
        return None
    for c in node.get('inner', ()):
        if isinstance(c, dict):
            found = first_point(c)
            if found:
                return found
    return None


def is_native(var):
    return any(c.get('kind') == 'AnnotateAttr' for c in var.get('inner', ()))


def local_vars(node):
    """The automatic variables a declaration statement (or a condition's variable) declares."""
    if node.get('kind') == 'VarDecl':
        decls = [node]
    elif node.get('kind') == 'DeclStmt':
        decls = [d for d in node.get('inner', ()) if d.get('kind') == 'VarDecl']
    else:
        return []
    return [d for d in decls if d.get('storageClass') not in ('static', 'extern') and not is_native(d)]


def place(p):
    return f'{p[0]}:{p[1]}' if p and p[0] else '?'


class Body:
    def __init__(self, errors):
        self.errors = errors

    def locals_across(self, node):
        """Rule one, at every level: a local followed, within its scope, by a resume point."""
        if node.get('kind') == 'LambdaExpr':
            return
        inner = [c for c in node.get('inner', ()) if isinstance(c, dict)]
        for i, c in enumerate(inner):
            for var in local_vars(c):
                for later in inner[i + 1:]:
                    found = first_point(later)
                    if found:
                        label, m = found
                        at = label.get('@begin')
                        self.errors.append(
                            f"{place(var['@loc'])}: error: the local '{var.get('name')}' lives across the "
                            f"{WHAT[m]} at line {at[1] if at else '?'}: a body's C++ locals end at its resume "
                            f"points (a call leaves the body; a make-room makes heap pointers stale). End its block "
                            f"before the {WHAT[m]}, or keep the value in TMP (plain data that must outlive a "
                            f"make-room: ZK_NATIVE)")
                        break
            self.locals_across(c)

    def natives(self, top, natives):
        """Rule two: a body is entered afresh at each resume point, its native state made anew. So a
        native mentioned before a call and read after it, before a write, reads a fresh value where
        the text means the one from before the call. In the order the body runs, a loop's body
        twice: the natives mentioned since the last call are carried over each call, and a carried
        one's next mention is a write."""
        touched = set()  # mentioned since the last call
        carried = {}  # native id -> the call it was mentioned before and not written since

        def write_target(node):
            k = node.get('kind')
            inner = node.get('inner') or []
            if k == 'BinaryOperator' and node.get('opcode') == '=' and inner:
                lhs = inner[0]
            elif k == 'CXXOperatorCallExpr' and callee_name(node) == 'operator=' and len(inner) >= 2:
                lhs = inner[1]
            else:
                return None
            if lhs.get('kind') == 'DeclRefExpr':
                ref = lhs.get('referencedDecl', {}).get('id')
                if ref in natives:
                    return ref
            return None

        def walk(node):
            kind = node.get('kind')
            if kind in LOOPS:
                # Twice round, in the order it runs: what the end of one pass carries over a call
                # reaches the next pass's first uses.
                inner = [c if isinstance(c, dict) else {} for c in node.get('inner', ())]
                if kind == 'ForStmt' and len(inner) == 5:
                    init, condvar, cond, inc, body = inner
                    walk(init)
                    order = [condvar, cond, body, inc]
                else:
                    order = inner
                for _ in range(2):
                    for c in order:
                        walk(c)
                return
            if node.get('kind') == 'CompoundStmt':
                # A block that ends in a return (a tail call, a raise) hands nothing from its calls
                # to the code after it: their resume points lead out of the body.
                inner = [c for c in node.get('inner', ()) if isinstance(c, dict)]
                if inner and inner[-1].get('kind') == 'ReturnStmt':
                    saved_carried, saved_touched = dict(carried), set(touched)
                    for c in inner:
                        walk(c)
                    carried.clear()
                    carried.update(saved_carried)
                    touched.clear()
                    touched.update(saved_touched)
                    return
            if marker(node) == CALL:
                for ref in touched:
                    carried[ref] = node.get('@begin')
                touched.clear()
            target = write_target(node)
            if target is not None:
                inner = node['inner']
                for c in (inner[1:] if node['kind'] == 'BinaryOperator' else inner[2:]):
                    walk(c)
                carried.pop(target, None)
                touched.add(target)
                return
            if node.get('kind') == 'DeclRefExpr':
                ref = node.get('referencedDecl', {}).get('id')
                if ref in natives:
                    if ref in carried:
                        call = carried.pop(ref)
                        self.errors.append(
                            f"{place(node.get('@loc') or node.get('@begin'))}: error: ZK_NATIVE '{natives[ref]}' is "
                            f"used before the call at line {call[1] if call else '?'} and read after it: the body is "
                            f"entered afresh at the call's resume point, its native state made anew, so the value "
                            f"from before the call is gone. Keep it in TMP, or write it again after the call")
                    touched.add(ref)
            for c in node.get('inner', ()):
                if isinstance(c, dict):
                    walk(c)

        walk(top)

    def kept_then_read(self, top):
        """After ZK_KEEP_IN_ARG the argument's slot holds the kept value: ARG reads it, not the
        argument (in source order)."""
        kept = []

        def walk(node):
            for c in node.get('inner', ()):
                if isinstance(c, dict):
                    walk(c)
            if node.get('kind') == 'CallExpr':
                name = callee_name(node)
                if name == 'keep_in_arg':
                    kept.append(node.get('@begin'))
                elif name == 'param' and kept:
                    self.errors.append(
                        f"{place(node.get('@begin'))}: error: ARG read after ZK_KEEP_IN_ARG at line {kept[0][1]}: "
                        f"the argument's slot now holds the kept value (KEPT); read the argument before keeping")

        walk(top)

    def check(self, method):
        bodies = [c for c in method.get('inner', ()) if c.get('kind') == 'CompoundStmt']
        if not bodies:
            return
        top = bodies[0]
        natives = {}
        for c in top.get('inner', ()):
            if c.get('kind') == 'DeclStmt':
                for d in c.get('inner', ()):
                    if d.get('kind') == 'VarDecl' and is_native(d):
                        natives[d['id']] = d.get('name')
        self.locals_across(top)
        self.kept_then_read(top)
        if natives:
            self.natives(top, natives)


def main():
    clang = sys.argv[1:]
    p = subprocess.run(clang + ['-Xclang', '-ast-dump=json', '-Xclang', '-ast-dump-filter=_定义::body'],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    text = p.stdout.decode('utf-8', errors='replace')
    errors = []
    decoder = json.JSONDecoder()
    places = Places()
    i, n = 0, len(text)
    while i < n:
        while i < n and text[i].isspace():
            i += 1
        if i >= n:
            break
        try:
            node, i = decoder.raw_decode(text, i)
        except json.JSONDecodeError:
            break
        places.resolve(node)
        if node.get('kind') == 'CXXMethodDecl':
            Body(errors).check(node)
    seen = set()
    for e in errors:
        if e not in seen:
            seen.add(e)
            print(e, file=sys.stderr)
    sys.stderr.write(p.stderr.decode('utf-8', errors='replace'))
    sys.exit(1 if errors else p.returncode)


if __name__ == '__main__':
    main()
