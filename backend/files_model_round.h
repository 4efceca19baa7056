#pragma once
// One round of the files model's random test: its steps done on a real controller (with an
// editor connected over its GUI port, in a sandbox of its own) and on the model side by side,
// the disk compared after each step, and at each poll everything the editor received. Test
// code only: the definitions are in files_model_round_test.cpp.
#include <string>
#include <vector>

namespace files_model {

/// The names the steps use: views/v.json (starts "A"), views/../views/v.json,
/// views/./v.json, prj//views/v.json, lnk.json (a link to v.json), views/w.json (absent at the start), a loose file outside the project,
/// out/t/f.txt (out/t absent at the start), out/link.txt (a link to it), out/tl/f.txt (out/tl
/// a link to out/t), the project configuration, "views/new.json/" and views/none.json.
enum name_id { V, VN, VD, VS, K, W, X, D, L, TL, C, NEW, NONE, name_count };

/// What a step does: the editor's commands, another program's changes, the write timer, the poll.
enum class op {
  open, save, undo, redo, dump, del, config,           // the editor
  write, touch, rm, mv, folder, link, mkdir, rmdir,    // another program
  lock, unlock,  // another program makes a file immutable (every write to it fails), and writable again
  tick, race,  // the write timer; race: another program renames its text over the first file it writes, at once
  poll
};

/// One step: what, on which name (and, for renames and links, which other), with which text.
struct step {
  op what;
  int name;
  int other;
  std::string text;
  step(op w, int n = V, int o = V, std::string t = "") : what(w), name(n), other(o), text(std::move(t)) {}
};

/// The step as one readable line.
std::string describe(const step& s);

/// How a round ended.
struct outcome {
  bool failed = false;
  /// The machine stood still long enough for the real write timer to run: no round of the model.
  bool stalled = false;
  /// The step after which it first differed, and each difference.
  std::string what;
  /// The first difference without its values: a shrunk round must keep it.
  std::string kind;
};

/// Whether files can be made immutable here (root on a file system that keeps the flag):
/// without, the lock and unlock steps are left out.
bool locks_work();

/// Runs the steps, then the write timer and a poll, on a fresh controller and on the model;
/// the first difference ends the round. At the end the controller goes, and the disk must
/// then hold what every way the back end ends writes.
outcome run_round(std::vector<step> steps);

}  // namespace files_model
