// Models as nodes, the project directory's sorting and flags, the workspace rescan, the
// runtime scan and the block and file lists, on a real controller.
#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "backend/files_test_util.h"
#include "foundation/bt_exception.h"
#include "foundation/helpers.h"
#include "foundation/log_capture.h"

namespace fs = std::filesystem;
using files_test::gui_client;
using files_test::workspace_env;

namespace {

// A model text: "model_is_node" as given (null: absent) and base nodes "in:u", "out:y".
std::string model_text(const char* is_node, std::vector<std::string> ports) {
  // The value of model_is_node is parsed as JSON text, so "true", "0", "\"1\"" and "{}" give a
  // bool, a number, a string and an object; a null pointer leaves the key out altogether.
  vesk::json m;
  if (is_node) m["model_is_node"] = vesk::json::parse(is_node);
  m["nodes"] = vesk::json::make_array(nullptr, 0);
  for (const std::string& p : ports) {
    // rfind at position 0 is a prefix test: "in:u" gives an input named "u" (substr 3) and "out:y"
    // gives an output named "y" (substr 4); any entry without the "in:" prefix is treated as an
    // output.
    bool in = p.rfind("in:", 0) == 0;
    m["nodes"].push_back(vesk::json{{"type", "base"},
                                    {"name", p.substr(in ? 3 : 4)},
                                    {"cfg", vesk::json{"node", in ? "input" : "output"}}});
  }
  // Each model built here also gets a gain node, which is neither input nor output, so the
  // expected port lists show that only input and output nodes become ports.
  m["nodes"].push_back(vesk::json{{"type", "base"}, {"name", "g"}, {"cfg", vesk::json{"node", "gain"}}});
  return m.dump("  ");
}

std::string members(vesk::json& o) {
  std::string s;
  // Each key is followed by a space, with "?" added unless its value is boolean true. For example,
  // {u:true, v:true} gives "u v ", an empty object gives "", and a port whose value is not true
  // shows as "u? ".
  for (auto item : o) s += item.key + (item.value->is_bool() && item.value->get_bool() ? "" : "?") + " ";
  return s;
}

// Each row writes the model before the controller starts, so is_node and the ports checked here
// are the ones read at load and not after an edit.
TEST(FilesManagedModel, NodeFormReadAtLoad) {
  struct row {
    const char* label;
    std::string text;
    bool is_node;
    const char* inputs;
    const char* outputs;
    std::string error = "";  // an error line about the file, "{m}" standing for its path
  };
  // Only the row whose value is a string that is no number expects an error line; broken text, a
  // malformed number, an object and a top-level array all give a non-node silently.
  const row rows[] = {
      {"node with ports", model_text("true", {"in:u", "in:v", "out:y"}), true, "u v ", "y "},
      {"not declared", model_text(nullptr, {"in:u"}), false, "", ""},
      {"zero", model_text("0", {"in:u"}), false, "", ""},
      {"false", model_text("false", {"in:u"}), false, "", ""},
      {"text one", model_text("\"1\"", {"out:z"}), true, "", "z "},
      {"text that is no number", model_text("\"yes\"", {"in:u"}), false, "", "",
       "Value \"yes\" of key \"model_is_node\" in model file {m} is no number: the model is no block of other models "
       "(1 makes it one, 0 not)"},
      {"object", model_text("{}", {"in:u"}), false, "", ""},
      {"broken text", "{\"model_is_node\": 1, \"nodes\": [", false, "", ""},
      {"malformed number", "{\"model_is_node\": -x}", false, "", ""},
      {"no nodes", "{\"model_is_node\": 1}", true, "", ""},
      {"odd nodes", R"({"model_is_node":1,"nodes":[3,{"type":"base","cfg":"x"},{"type":"base","cfg":{"node":"input"},"name":{}}]})",
       true, "", ""},
      {"array", "[1]", false, "", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    // A fresh workspace per row keeps one row's files and log lines out of the next.
    workspace_env env;
    fs::path m = env.put("prj/models/ctrl.vmdl", r.text);
    // The capture starts before env.start() so that errors logged while the model is loaded are
    // caught.
    log_capture errors(log_err);
    env.start();
    const std::string line = replace_all(r.error, "{m}", m.string());
    // An empty expected error skips the log check; otherwise the exact line must appear exactly
    // once, so a duplicate report also fails.
    EXPECT_TRUE(r.error.empty() || std::count(errors.lines.begin(), errors.lines.end(), line) == 1) << line;
    // model() is dereferenced unchecked, so every row relies on a file under models/ being
    // registered even when its text cannot be parsed.
    auto& model = *env.ctl->prj_dir.model(m);
    EXPECT_EQ(r.is_node, model.is_node);
    // The name is the file's stem and the project is the folder directly under the workspace,
    // whatever the text holds.
    EXPECT_EQ("ctrl", model.model_name);
    EXPECT_EQ("prj", model.project);
    EXPECT_EQ(r.inputs, members(model.node_ports["inputs"]));
    EXPECT_EQ(r.outputs, members(model.node_ports["outputs"]));
  }
}

// add_save_point recomputes the node form from the new text, and the controller pushes a block
// list only when that form changes.
TEST(FilesManagedModel, BlockListPushedOnlyWhenTheNodeFormChanges) {
  // Each step is a save point, then: pushed or not, and the ports after it.
  struct step {
    std::string text;
    bool pushed;
    const char* inputs;
    const char* outputs;
  };
  const std::string node = model_text("1", {"in:u", "in:v", "out:y"});
  const step steps[] = {
      {model_text("1", {"in:u", "in:v", "out:y"}), true, "u v ", "y "},     // became a node
      {model_text("1", {"in:u", "in:v", "out:y"}) + " ", false, "u v ", "y "},  // moved nodes only
      {model_text("1", {"in:u", "in:v", "out:z"}), true, "u v ", "z "},     // renamed output
      {model_text("1", {"in:u", "out:z"}), true, "u ", "z "},               // removed input
      {model_text("1", {"in:u", "in:u", "out:z"}), true, "u ", "z "},       // duplicate name
      {model_text("1", {"in:u", "in:u", "out:z"}), true, "u ", "z "},       // ... pushes every time
      {model_text("0", {"in:u", "out:z"}), true, "u ", "z "},               // no node any more
      {"{oops", false, "u ", "z "},                                        // still no node
  };
  workspace_env env;
  // The model starts with no model_is_node key and no ports, so it is no node, and the first
  // step's push marks the change to a node.
  fs::path m = env.put("prj/models/ctrl.vmdl", model_text(nullptr, {}));
  env.start();
  gui_client gui(env);
  // Start-up messages are drained here, so every count below sees only the push of one step.
  gui.drain();
  auto model = env.ctl->prj_dir.model(m);
  int i = 0;
  for (const step& s : steps) {
    SCOPED_TRACE(i++);
    // Each step is checked right after its own save point, so a push from an earlier step cannot
    // be counted again.
    model->add_save_point(s.text, true);
    // drain with a command name returns only the messages with that cmd, so other pushes such as
    // backend_state do not affect the count.
    EXPECT_EQ(s.pushed ? 1u : 0u, gui.drain("get_blk_list").size());
    EXPECT_EQ(s.inputs, members(model->node_ports["inputs"]));
    EXPECT_EQ(s.outputs, members(model->node_ports["outputs"]));
  }
  // Undo back to the node (two steps in one turn: through the text that is no node) and
  // redo away from it: a push each time.
  model->undo();
  model->undo();
  EXPECT_EQ(1u, gui.drain("get_blk_list").size());
  EXPECT_TRUE(model->is_node);
  // Redo moves forward to the "0" text again, so the model stops being a node and one more push
  // follows.
  model->redo();
  EXPECT_EQ(1u, gui.drain("get_blk_list").size());
  EXPECT_FALSE(model->is_node);
}

// Each file is placed after start and found by a poll; headers change the block list as well,
// while other listed kinds change only the file list.
TEST(FilesProjectDir, FilesSortedByFolderAndExtension) {
  struct row {
    const char* rel;
    const char* kind;  // map that holds it after the poll, or "none"
    bool files_changed, blocks_changed;
  };
  const row rows[] = {
      {"nodes/a.h", "headers", true, true},       {"nodes/sub/b.hpp", "headers", true, true},
      {"nodes/a.cpp", "sources", true, false},    {"nodes/c.CC", "sources", true, false},
      {"nodes/readme.txt", "none", false, false}, {"models/m.vmdl", "models", true, false},
      {"models/deep/n.json", "models", true, false}, {"views/v.json", "views", true, false},
      {"data/d.csv", "none", false, false},       {"other/x.h", "none", false, false},
      // What a killed write left: never held, and gone at the poll (beside vesk.cfg, at the start).
      {"views/.v.json.vesk-tmp12", "none", false, false}, {"models/.m.vmdl.vesk-tmp3", "none", false, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.rel);
    workspace_env env;
    // Temp-name rows also leave a leftover beside the configuration in config_dir, and start()
    // must remove it.
    const bool left = is_temp_name(fs::path(r.rel).filename().string());
    const fs::path cfg_left = config_dir / ".vesk.cfg.vesk-tmp5";
    if (left) std::ofstream(cfg_left) << "x";
    env.start();
    // Checked for every row: for non-temp rows the leftover was never made, so the check holds
    // trivially.
    EXPECT_FALSE(fs::exists(cfg_left));
    vesk::project_dir& p = env.ctl->prj_dir;
    fs::path file = env.put(std::string("prj/") + r.rel, "x");
    // The project's observers are polled directly, so the flags read next are the ones this single
    // poll left.
    for (auto& o : p.observers) o->poll();
    // A leftover temp file is deleted by the poll; every other file stays on disk.
    EXPECT_EQ(fs::exists(file), !left);
    EXPECT_EQ(r.files_changed, p.files_changed);
    EXPECT_EQ(r.blocks_changed, p.blocks_changed);
    // The first map that holds the file names its kind; for example "nodes/c.CC" must land in
    // sources despite the upper-case extension.
    std::string held = p.headers.count(file) ? "headers" : p.sources.count(file) ? "sources"
                       : p.models.count(file) ? "models" : p.views.count(file) ? "views" : "none";
    EXPECT_EQ(r.kind, held);
    // The controller holds a file exactly when one of the four maps lists it, so an unlisted file
    // such as readme.txt is never held.
    EXPECT_EQ(held != "none", env.ctl->held.find(file) != nullptr) << "only listed files are held";
  }
}

TEST(FilesProjectDir, GetFileSortsByFolderPartsAndNeverSetsFlags) {
  workspace_env env;
  env.put("prj/nodes_old/c.h", "");
  env.put("prj/data/d.csv", "1");
  env.start();
  vesk::project_dir& p = env.ctl->prj_dir;
  // The flags are cleared after start, so any flag set afterwards could only come from get_file.
  p.files_changed = p.blocks_changed = false;
  fs::path a = env.prj / "nodes_old" / "c.h";
  auto h = p.get_file(a);
  // nodes_old merely begins with "nodes", and a header is made only for whole folder parts, so the
  // result is no managed_header.
  EXPECT_FALSE(dynamic_cast<vesk::managed_header*>(h.get())) << "nodes_old is no part of nodes";
  EXPECT_EQ(0u, p.headers.count(a));
  // The path holds a ".." part; get_file takes it by reference and must rewrite it to the plain
  // form, as the next check shows.
  fs::path d = env.prj / "data" / ".." / "data" / "d.csv";
  auto f = p.get_file(d);
  EXPECT_EQ(env.prj / "data" / "d.csv", d) << "normalised in place";
  EXPECT_EQ(f, env.ctl->held.find(d)->file);
  // A second get_file on the now-normalised path must return the same object, not a new one.
  EXPECT_EQ(f, p.get_file(d)) << "held files are reused";
  EXPECT_FALSE(p.files_changed || p.blocks_changed);
  EXPECT_TRUE(p.contains(env.prj / "x"));
  EXPECT_FALSE(p.contains(env.ws / "other" / "x"));
  // contains compares whole path parts: ws/prj2 begins with the text of ws/prj yet lies outside
  // it.
  EXPECT_FALSE(p.contains(env.ws / "prj2" / "x")) << "a sibling whose name begins with the project's";
}

TEST(FilesProjectDir, DeletionPushesNotificationOnlyWithAChangePending) {
  workspace_env env;
  fs::path m = env.put("prj/models/m.vmdl", "{}");
  fs::path d = env.put("prj/data/d.csv", "1");
  fs::path t = env.put("prj/nodes/notes.txt", "1");
  fs::path src = env.put("prj/nodes/s.cpp", "");
  fs::path view = env.put("prj/views/v.json", "A");
  env.start();
  gui_client gui(env);
  gui.drain();
  // A copy is passed because get_file rewrites its argument, and d must stay the path that is
  // removed later.
  fs::path held = d;
  // Fetching d makes the data file held, which is why its removal later notifies; notes.txt under
  // nodes/ is never held.
  env.ctl->prj_dir.get_file(held);

  // An untracked file alone: no notification. A held data file: notified, and forgotten.
  fs::remove(t);
  env.ctl->poll_files();
  EXPECT_EQ(0u, gui.drain("delete_notification").size());
  fs::remove(d);
  env.ctl->poll_files();
  // The held data file gives one notification, and its entry is dropped from the held list.
  EXPECT_EQ(1u, gui.drain("delete_notification").size());
  EXPECT_EQ(nullptr, env.ctl->held.find(d));

  fs::remove(m);
  fs::remove(src);
  // A source and a model removed before a single poll: both are notified, the source first, as the
  // index checks require.
  env.ctl->poll_files();
  std::vector<vesk::json> msgs = gui.drain();
  ASSERT_GE(msgs.size(), 2u);
  EXPECT_EQ(vesk::json({{"cmd", "delete_notification"}, {"file_name", src.string()}}).dump(), msgs[0].dump());
  EXPECT_EQ(vesk::json({{"cmd", "delete_notification"}, {"file_name", m.string()}}).dump(), msgs[1].dump());
  EXPECT_EQ(0u, env.ctl->prj_dir.models.count(m));
  // The file list follows the notifications; a new source with an edited view, in one poll, too.
  auto file_list = [](std::vector<vesk::json> pushed) {
    std::string list;
    for (auto& x : pushed)
      if (x["cmd"] == "backend_state") list = x["state"]["file_list"].dump();
    return list;
  };
  std::string rest = R"("views":[")" + view.string() + R"("]})";
  // After the deletions the sources and models lists are empty, while views keeps v.json.
  EXPECT_EQ(R"({"headers":[],"sources":[],"models":[],)" + rest, file_list(msgs));
  env.put("prj/nodes/n.cpp", "");
  env.put("prj/views/v.json", "B");
  // The view's write time is moved so this poll sees the rewrite as a change, next to the new
  // source.
  shift_write_time(view, 3);
  env.ctl->poll_files();
  EXPECT_EQ(R"({"headers":[],"sources":[")" + (env.prj / "nodes/n.cpp").string() + R"("],"models":[],)" + rest,
            file_list(gui.drain()));
}

// Each row starts with v.json open in the editor, then mixes changes from another program with
// editor commands, and finally compares the messages, the listed views and the disk.
TEST(FilesProjectDir, CommandsAndThePollTakeEachFileAsItIsNow) {
  // views/v.json holds "A" and is open in the editor, views/b.json holds "B". Each row does
  // what another program and the editor do, then the editor has had what a fresh start on
  // the tree would show it, and the disk holds what it should. Messages: "read F:T",
  // "gone F" in order, then the lines "warning <line>", "error <line>"; paths below views/
  // (else below the project).
  struct ctx {
    workspace_env& env;
    gui_client& gui;
    fs::path views;
    std::vector<vesk::json> got;
    // Names are resolved below views/, so "v.json" becomes the full path of the open view.
    void send(const char* cmd, const std::string& name = "v.json", const char* content = nullptr) {
      vesk::json r{{"cmd", cmd}, {"file_name", (views / name).string()}};
      if (content) r["content"] = content;
      raw(r);
    }
    // Messages are gathered twice, before and after settles.run(), so a push of undo or redo that
    // would wait for a later turn is also caught.
    void raw(const vesk::json& request) {
      gui.send(request);
      for (vesk::json& m : gui.drain(20)) got.push_back(std::move(m));
      env.ctl->settles.run();  // the push of an undo or redo, without waiting for its turn
      for (vesk::json& m : gui.drain(20)) got.push_back(std::move(m));
    }
    /// A save point of v.json whose write waits for its timer while the row goes on (the
    /// editor's command would run the loop, and the timer with it, on a slow machine).
    void save_waiting(const char* text) {
      // The save point goes straight to the held file, so its write waits for the writes timer
      // instead of running at once.
      env.ctl->held.find(views / "v.json")->file->add_save_point(text, true);
    }
    void poll() {
      // Waiting writes run before the poll, so a write that finds its file removed, replaced or
      // edited reacts first.
      env.ctl->writes.flush();  // the timer of what waits
      env.ctl->poll_files();
      for (vesk::json& m : gui.drain(20)) got.push_back(std::move(m));
    }
  };
  // The write time is moved as well, so the poll notices the edit even when its content is no
  // different in size.
  const auto edit = [](const fs::path& f, const std::string& text) {
    std::ofstream(f, std::ios::trunc) << text;
    shift_write_time(f, 3);
  };
  struct row {
    const char* label;
    std::function<void(workspace_env&)> before;  // the tree at the start, beside v and b
    std::function<void(ctx&)> act;
    std::vector<std::string> said;
    const char* views;  // the listed views by name
    const char* v;      // what views/v.json holds: "-" nothing, "/" a folder
    const char* other = "";  // another file below views/ and what it holds, "name=text"
  };
  const auto none = [](workspace_env&) {};
  // A request to write the project configuration, sent as the editor would send it, with model "m"
  // and runtime "sim".
  const vesk::json prj_config{{"cmd", "write_prj_config"}, {"cfg", vesk::json{{"model", "m"}, {"runtime", "sim"}}}};
  const std::string v_removed = "warning v.json was removed by another program: the editor's change was not written.";
  const row rows[] = {
      {"edited, then opened: the edit, sent once", none,
       [&](ctx& c) { edit(c.views / "v.json", "three"); c.send("open_file"); },
       {"read v.json:three"}, "b.json v.json", "three"},
      {"bytes that are no UTF-8, then opened: never the old text", none,
       [&](ctx& c) { edit(c.views / "v.json", "\xff"); c.send("open_file"); }, {}, "b.json v.json", "\xff"},
      {"edited, then undo: the edit is the step undone", none,
       [&](ctx& c) { edit(c.views / "v.json", "E"); c.send("undo"); },
       {"read v.json:E", "read v.json:A"}, "b.json v.json", "A"},
      {"removed, then opened: a new empty file", none,
       [&](ctx& c) { fs::remove(c.views / "v.json"); c.send("open_file"); },
       {"gone v.json", "read v.json:"}, "b.json v.json", ""},
      {"removed, then a save point: not open, nothing made", none,
       [&](ctx& c) { fs::remove(c.views / "v.json"); c.send("add_save_point", "v.json", "S"); },
       {"gone v.json", "error add_save_point: 'v.json' is not open; nothing changed."}, "b.json", "-"},
      {"renamed away, found gone by a command, and back before the poll: a new file", none,
       [&](ctx& c) {
         // The undo finds v.json gone and drops it; after the rename back, the poll takes v.json
         // in again as a new file holding "A", with no read sent.
         fs::rename(c.views / "v.json", c.views / "w.json");
         c.send("undo");
         fs::rename(c.views / "w.json", c.views / "v.json");
         c.poll();
       },
       {"gone v.json", "error undo: 'v.json' is not open; nothing changed."}, "b.json v.json", "A"},
      {"a save point waiting, then removed: not written", none,
       [&](ctx& c) {
         // The waiting write runs inside poll(), finds v.json removed and warns instead of
         // writing, so the file is not made again.
         c.save_waiting("S");
         fs::remove(c.views / "v.json");
         c.poll();
       },
       {"read v.json:S", "gone v.json", v_removed}, "b.json", "-"},
      {"a save point waiting, then renamed away: not written", none,
       [&](ctx& c) {
         c.save_waiting("S");
         fs::rename(c.views / "v.json", c.views / "w.json");
         c.poll();
       },
       {"read v.json:S", "gone v.json", v_removed}, "b.json w.json", "-", "w.json=A"},
      {"a save point waiting, then touched: written", none,
       [&](ctx& c) {
         // A moved write time with unchanged content is no edit, so the waiting save point is
         // still written.
         c.save_waiting("S");
         shift_write_time(c.views / "v.json", 3);
         c.poll();
       },
       {"read v.json:S"}, "b.json v.json", "S"},
      {"a save point waiting, then a link to another file in its place: not written there", none,
       [&](ctx& c) {
         // The link points to b.json, so writing S through it would change b.json; b.json must
         // still hold "B" afterwards.
         c.save_waiting("S");
         fs::remove(c.views / "v.json");
         fs::create_symlink("b.json", c.views / "v.json");
         c.poll();
       },
       {"read v.json:S", "gone v.json", v_removed}, "b.json", "B", "b.json=B"},
      {"a save point waiting, then edited: the edit wins", none,
       [&](ctx& c) {
         c.save_waiting("S");
         // The outside edit is read in as "E", and the waiting save point stays as the undo step
         // before it.
         edit(c.views / "v.json", "E");
         c.poll();
       },
       {"read v.json:S", "read v.json:E", "warning v.json was changed by another program: the editor's change was not written, and "
        "stays one undo step before the file as it is now."},
       "b.json v.json", "E"},
      {"replaced by a folder: gone", none,
       [&](ctx& c) {
         fs::remove(c.views / "v.json");
         fs::create_directory(c.views / "v.json");
         c.poll();
       },
       {"gone v.json"}, "b.json", "/"},
      {"replaced by a link to another project file: gone, that file one file", none,
       [&](ctx& c) {
         fs::remove(c.views / "v.json");
         // After v.json is dropped, b.json is opened and saved under its own name; since the link
         // name is no longer held, b.json is one held file and ends up holding "S".
         fs::create_symlink("b.json", c.views / "v.json");
         c.poll();
         c.send("open_file", "b.json");
         c.send("add_save_point", "b.json", "S");
       },
       {"gone v.json", "read b.json:B"}, "b.json", "S", "b.json=S"},
      {"replaced by a link that leads nowhere: gone", none,
       [&](ctx& c) {
         fs::remove(c.views / "v.json");
         fs::create_symlink("w.json", c.views / "v.json");
         c.poll();
       },
       {"gone v.json"}, "b.json", "-"},
      {"made by the editor through a link, then a link to itself in its place: gone",
       [](workspace_env& env) { fs::create_symlink("w.json", env.prj / "views/l.json"); },
       [&](ctx& c) {
         // l.json links to w.json, which does not exist yet, so opening l.json makes w.json empty
         // and reads it by that name.
         c.send("open_file", "l.json");  // makes w.json
         fs::create_symlink("w.json", c.views / "x.json");
         // The rename puts a link named w.json that points to "w.json", that is to itself, in
         // place of the real file; the poll then drops w.json and warns once that it cannot be
         // opened.
         fs::rename(c.views / "x.json", c.views / "w.json");
         c.poll();
       },
       {"read w.json:", "gone w.json", "warning Unable to open file: w.json; the file is skipped until it changes."},
       "b.json v.json", "A"},
      {"a link whose target was removed: gone",
       [](workspace_env& env) { fs::create_symlink(env.put("prj/data/t.json", "T"), env.prj / "views/l.json"); },
       [&](ctx& c) {
         // The held entry is the link's target, so the notification names data/t.json, relative to
         // the project.
         fs::remove(c.env.prj / "data/t.json");
         c.poll();
       },
       {"gone data/t.json"}, "b.json v.json", "A"},
      {"a link removed while its target stays: nothing gone",
       [](workspace_env& env) { fs::create_symlink("v.json", env.prj / "views/l.json"); },
       [&](ctx& c) {
         // Only the link goes away; v.json, which it pointed to, stays held, and nothing is
         // notified.
         fs::remove(c.views / "l.json");
         c.poll();
       },
       {}, "b.json v.json", "A"},
      {"the project configuration to be written, then removed: not made again", none,
       [&](ctx& c) {
         c.env.ctl->prj_cfg.model = "m";
         // The configuration write waits for its timer, so the removal below happens first; the
         // write then warns and does not make the file again.
         c.env.ctl->save_project_config();  // waits for its timer, as write_prj_config's write
         fs::remove(c.env.cfg);
         c.poll();
       },
       {"warning prj.vcfg was removed by another program: the project configuration was not written."},
       "b.json v.json", "A", "../prj.vcfg=-"},
      {"the project configuration edited while a change waits, then changed again: the newer change lands", none,
       [&](ctx& c) {
         c.env.ctl->prj_cfg.model = "m1";
         c.env.ctl->save_project_config();
         edit(c.env.cfg, R"({"model": "o", "runtime": "sim"})");
         // The poll takes the outside edit in before the timer runs; the later change, m2, must
         // still reach the disk.
         c.env.ctl->poll_files();  // takes the edit in before the timer
         c.env.ctl->prj_cfg.model = "m2";
         c.env.ctl->save_project_config();
         c.env.ctl->writes.flush();
         EXPECT_NE(std::string::npos, read_file(c.env.cfg.string()).find("\"m2\"")) << read_file(c.env.cfg.string());
       },
       {}, "b.json v.json", "A"},
      {"the project configuration waiting, then touched and polled: the change lands", none,
       [&](ctx& c) {
         c.env.ctl->prj_cfg.model = "m3";
         c.env.ctl->save_project_config();
         shift_write_time(c.env.cfg, 3);
         // Only the time stamp moved, so the waiting m3 change is kept and written by the flush.
         c.env.ctl->poll_files();  // the touch is no edit: the change stays and is written
         c.env.ctl->writes.flush();
         EXPECT_NE(std::string::npos, read_file(c.env.cfg.string()).find("\"m3\"")) << read_file(c.env.cfg.string());
       },
       {}, "b.json v.json", "A"},
      {"the project configuration touched, then written: written", none,
       [&](ctx& c) {
         shift_write_time(c.env.cfg, 3);
         c.raw(prj_config);
         c.env.ctl->writes.flush();
         EXPECT_NE(std::string::npos, read_file(c.env.cfg.string()).find("\"sim\"")) << "not written";
       },
       {}, "b.json v.json", "A"},
      {"a name that ends in a separator: refused, nothing made", none,
       [&](ctx& c) { c.send("open_file", "new.json/"); },
       {"error open_file: 'new.json/' names a folder, not a file; nothing created."}, "b.json v.json", "A",
       "new.json=-"},
      {"a name in a folder not there yet: both made", none, [&](ctx& c) { c.send("open_file", "sub/new.json"); },
       {"read sub/new.json:"}, "b.json sub/new.json v.json", "A", "sub/new.json="},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    workspace_env env;
    const fs::path views = env.prj / "views";
    env.put("prj/views/v.json", "A");
    env.put("prj/views/b.json", "B");
    r.before(env);
    env.start();
    gui_client gui(env);
    // The row's editor opens v.json first; the empty loop drains up to 100 times for its read_file
    // reply, so that reply stays out of c.got.
    gui.send(vesk::json{{"cmd", "open_file"}, {"file_name", (views / "v.json").string()}});
    for (int tries = 0; tries < 100 && gui.drain("read_file").empty(); ++tries) {
    }
    ctx c{env, gui, views, {}};
    // Logs are captured only from here, so start-up warnings are not compared.
    log_capture warn(log_warn), err(log_err);
    r.act(c);
    // Writes still waiting are flushed, so the disk checks below see every timer's result.
    env.ctl->writes.flush();
    std::vector<std::string> said;
    // The views prefix is stripped first, then the project prefix: ".../prj/views/v.json" becomes
    // "v.json" and ".../prj/data/t.json" becomes "data/t.json".
    const auto rel = [&](std::string p) {
      return replace_all(replace_all(std::move(p), views.string() + "/", ""), env.prj.string() + "/", "");
    };
    // Only read_file and delete_notification messages count, in the order they arrived; warnings
    // and then errors follow them.
    for (vesk::json& m : c.got) {
      if (m["cmd"] == "read_file") said.push_back("read " + rel(m["file_name"].get_string()) + ":" + m["file"].get_string());
      if (m["cmd"] == "delete_notification") said.push_back("gone " + rel(m["file_name"].get_string()));
    }
    for (const std::string& l : warn.lines) said.push_back("warning " + rel(l));
    for (const std::string& l : err.lines) said.push_back("error " + rel(l));
    EXPECT_EQ(r.said, said);
    std::string listed;
    for (const fs::path& f : env.ctl->prj_dir.views) listed += (listed.empty() ? "" : " ") + rel(f.string());
    EXPECT_EQ(r.views, listed);
    // "/" stands for a folder and "-" for nothing there; fs::exists follows links, so a link that
    // leads nowhere reads as "-".
    const auto holds = [](const fs::path& f) {
      return fs::is_directory(f) ? std::string("/") : fs::exists(f) ? read_file(f.string()) : std::string("-");
    };
    EXPECT_EQ(r.v, holds(views / "v.json"));
    const std::string other = r.other;
    if (!other.empty()) {
      // Splits "name=text" at the first '='; a name such as "../prj.vcfg" reaches the
      // configuration beside views/.
      const size_t eq = other.find('=');
      EXPECT_EQ(other.substr(eq + 1), holds(views / other.substr(0, eq))) << other;
    }
    // One file, one entry: no name held twice, none whose name leads elsewhere.
    for (const auto& [name, e] : env.ctl->held.files) EXPECT_TRUE(vesk::held_files::names_itself(name)) << name;
  }
}

// The controller's constructor must throw for a project folder whose name has a dash, with the
// message quoting the name pattern.
TEST(FilesProjectDir, BadNameThrows) {
  temp_dir t;
  fs::create_directories(t.path / "my-prj");
  vesk::io::event_list loop;
  vesk::log_history_t h;
  // config_dir is global; it is pointed at the temporary folder for the constructor and restored
  // at the end, so later tests get the original.
  fs::path saved = config_dir;
  config_dir = t.path;
  expect_throw_what<vesk::util::bt_exception>(
      [&] { vesk::main_controller c(loop, t.path / "my-prj" / "a.vcfg", h, 0, 0, false, false); },
      "Project name 'my-prj' is invalid. A project name must follow the pattern '[a-zA-Z][a-zA-Z0-9_]*'.");
  config_dir = saved;
}

TEST(FilesWorkspace, RescanFindsProjectsAndRuntimesAndWarnsOncePerBadName) {
  workspace_env env;
  // ".hg" must be passed over without a warning, "my-project" warns, "rt_" and "rt_sim" are
  // runtimes, and the rest are projects.
  for (const char* d : {".hg", "my-project", "_tmp", "rt_", "rt_sim", "empty"}) fs::create_directories(env.ws / d);
  env.put("full/nodes/a.h", "//@node: class\nclass a {\n};\n");
  env.put("rt_sim/config_def.json", R"([{"key":"k"}])");
  fs::create_directories(runtimes_dir / "old.bak");  // a stray installed runtime: skipped, not fatal
  log_capture warn(log_warn);
  env.start();
  vesk::workspace& w = env.ctl->workspace;
  std::string names;
  // The expected names leave out the open project prj, so the workspace map lists only the other
  // folders.
  for (auto& p : w.projects) names += p.first + " ";
  EXPECT_EQ("_tmp empty full ", names);
  std::string rts;
  for (auto& r : w.runtimes) rts += "[" + r.first + "]";
  // "rt_" gives a runtime with an empty name, shown as "[]", next to "sim".
  EXPECT_EQ("[][sim]", rts);
  size_t warned = 0;
  for (auto& l : warn.lines)
    if (l.find("Workspace directory") == 0) {
      ++warned;
      EXPECT_EQ("Workspace directory 'my-project' is ignored because it does not follow the pattern "
                "'[a-zA-Z][a-zA-Z0-9_]*'.", l);
    }
  // Of all "Workspace directory" lines, only the one for my-project is expected, so ".hg" must
  // stay silent.
  EXPECT_EQ(1u, warned);
  const std::string stray = "Runtime folder '" + (runtimes_dir / "old.bak").string() +
                            "' is skipped: Runtimes can only have names characters a-z, A-Z, '-' or '_'. Error "
                            "occured for runtime old.bak";
  EXPECT_EQ(1, std::count(warn.lines.begin(), warn.lines.end(), stray));

  // Quiet again: nothing moved, no second warning; a new bad name warns once.
  fs::create_directories(env.ws / "x.y");
  // Two rescans after a new bad name: it warns once in total, and the change mark stays off, since
  // ignoring a name changes nothing.
  w.rescan();
  w.rescan();
  EXPECT_FALSE(w.changed);
  size_t xy = 0;
  for (auto& l : warn.lines) xy += l.find("'x.y'") != std::string::npos;
  EXPECT_EQ(1u, xy);
  // Scanning runtimes again must not repeat the warning about the stray installed runtime.
  env.ctl->scan_runtimes();
  EXPECT_EQ(1, std::count(warn.lines.begin(), warn.lines.end(), stray));

  // A new empty project leaves the mark alone; one with a model sets it.
  fs::create_directories(env.ws / "later");
  // A project without models is taken in but leaves the change mark alone.
  w.rescan();
  EXPECT_EQ(1u, w.projects.count("later"));
  EXPECT_FALSE(w.changed);
  env.put("later2/models/m.vmdl", "{}");
  // A new project with a model sets the mark, so it is cleared again before the next part.
  w.rescan();
  EXPECT_TRUE(w.changed);
  w.changed = false;

  // Vanished project and runtime: dropped, mark set.
  fs::remove_all(env.ws / "empty");
  fs::remove_all(env.ws / "rt_sim");
  // A removed project and a removed runtime are both dropped, and the mark is set.
  w.rescan();
  EXPECT_TRUE(w.changed);
  EXPECT_EQ(0u, w.projects.count("empty"));
  EXPECT_EQ(0u, w.runtimes.count("sim"));
}

TEST(FilesWorkspace, LooseFilesAndGetFile) {
  workspace_env env;
  fs::create_directories(env.ws / "prj2" / "views");
  fs::path loose = env.tmp.put("loose.txt", "A");
  env.start();
  vesk::workspace& w = env.ctl->workspace;
  // The loose file sits outside the workspace; the "." part must be normalised away in place by
  // get_file.
  fs::path p = env.tmp.path / "." / "loose.txt";
  auto f = w.get_file(p);
  EXPECT_EQ(loose, p);
  EXPECT_EQ(f, w.get_file(p));
  // The mark is cleared before the edit, so the mark seen after the rescan comes from the loose
  // file.
  w.changed = false;
  std::ofstream(loose) << "B";
  shift_write_time(loose);
  w.rescan();
  EXPECT_TRUE(w.changed);
  // The held file was reloaded by the rescan, so its content is the new "B".
  EXPECT_EQ("B", f->content());
  // A deleted loose file marks the workspace changed once, and is forgotten.
  fs::remove(loose);
  w.changed = false;
  w.rescan();
  EXPECT_TRUE(w.changed);
  EXPECT_EQ(nullptr, env.ctl->held.find(loose));
  w.changed = false;
  // A second rescan finds nothing more, so the deletion marks the workspace changed only once.
  w.rescan();
  EXPECT_FALSE(w.changed);
  // A file of a workspace project is that project's.
  fs::path v = env.put("prj2/views/v.json", "{}");
  w.rescan();
  fs::path q = v;
  EXPECT_EQ(1u, w.projects.at("prj2")->views.count(v));
  // The file of a workspace project is the same object in the held list and from the workspace's
  // get_file.
  EXPECT_EQ(env.ctl->held.find(v)->file, w.get_file(q));
  // A project that vanished takes its files with it.
  fs::remove_all(env.ws / "prj2");
  w.rescan();
  // Removing the project folder drops its files from the held list.
  EXPECT_EQ(nullptr, env.ctl->held.find(v));
}

TEST(FilesWorkspace, FoldersPastTheBoundAreLeftOutWithOneWarning) {
  // Entries looked at (the open project's folder counts too), or projects and runtimes held.
  for (size_t* bound : {&vesk::workspace::max_entries, &vesk::workspace::max_folders}) {
    workspace_env env;
    for (const char* d : {"a", "b", "rt_c", "d", "e"}) fs::create_directories(env.ws / d);
    // The static bound is set to 3 for this pass; the five workspace folders and the open
    // project's folder go past it.
    const size_t saved = std::exchange(*bound, 3);
    log_capture warn(log_warn);
    // The start scans once and the rescan scans again, yet the warning must appear only once.
    env.start().workspace.rescan();
    *bound = saved;
    const vesk::workspace& w = env.ctl->workspace;
    EXPECT_LE(w.projects.size() + w.runtimes.size(), 3u);
    // Between two and three folders are held, depending on the bound: which folders are kept is
    // not fixed, only how many.
    EXPECT_GE(w.projects.size() + w.runtimes.size(), 2u);
    const std::string what = bound == &vesk::workspace::max_entries ? "entries; the others are not looked at."
                                                                    : "projects and runtimes; the others are not taken in.";
    const std::string line = "The workspace folder " + env.ws.string() + " holds more than 3 " + what;
    EXPECT_EQ(1, std::count(warn.lines.begin(), warn.lines.end(), line));
  }
}

TEST(FilesRuntimes, WorkspaceRuntimeReplacesGlobalOneAndMissingGlobalFolderIsEmpty) {
  struct row {
    const char* label;
    bool global_folder;
    const char* want;  // member names of rt_properties with their first config key
  };
  const row rows[] = {
      {"both", true, "linux: sim:ws "},
      {"no global runtimes folder", false, "sim:ws "},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    workspace_env env;
    // Each row starts with no global runtimes folder; only the "both" row makes it again.
    fs::remove_all(runtimes_dir);
    if (r.global_folder) {
      fs::create_directories(runtimes_dir / "linux");
      // A global sim whose first key is "global"; the expected "sim:ws" shows that the workspace's
      // rt_sim replaces it.
      env.tmp.put("runtimes/sim/config_def.json", R"([{"key":"global"}])");
    }
    env.put("rt_sim/config_def.json", R"([{"key":"ws"}])");
    env.start();
    std::string got;
    for (auto item : env.ctl->state.rt_properties) {
      got += item.key + ":";
      // A runtime with an empty config list shows only its name and a colon, as with "linux: ".
      if (item.value->size()) got += item.value->array_elements()[0]["key"].get_string();
      got += " ";
    }
    EXPECT_EQ(r.want, got);
  }
}

TEST(FilesBlockList, EntriesInOrderAndByProject) {
  workspace_env env;
  {
    // A separate empty workspace checks the exact empty block list and file list before any files
    // exist.
    workspace_env probe;  // nothing at all: the exact empty message and file list
    probe.start();
    gui_client g(probe);
    g.send(vesk::json{"cmd", "get_blk_list"});
    auto lists = g.drain("get_blk_list");
    ASSERT_EQ(1u, lists.size());
    EXPECT_EQ(R"({"cmd":"get_blk_list","prj":[],"ws":{}})", lists[0].dump());
    EXPECT_EQ(R"({"headers":[],"sources":[],"models":[],"views":[]})", probe.ctl->state.file_list.dump());
  }
  env.put("prj/nodes/z.h",
          "//@node: function\n//@input: x; type: double; default: 0\ndouble f1(const double& x);\n"
          "//@node: class\nclass c1 {\n};\n");
  // a.vmdl is a node and is listed as a reference block; b.vmdl is no node and stays out of the
  // block list, though both appear in the file list.
  env.put("prj/models/a.vmdl", R"({"model_is_node":1})");
  env.put("prj/models/b.vmdl", R"({"model_is_node":0})");
  env.put("zeta/nodes/k.h", "//@node: class\nclass k {\n};\n");
  env.put("alpha/nodes/k.h", "//@node: class\nclass ka {\n};\n");
  env.put("beta/models/bm.vmdl", R"({"model_is_node":true})");
  env.start();
  gui_client gui(env);
  gui.send(vesk::json{"cmd", "get_blk_list"});
  auto lists = gui.drain("get_blk_list");
  ASSERT_EQ(1u, lists.size());
  const std::string P = env.prj.string();
  // One header gives both the class c1 and the function f1; the open project's entries go under
  // "prj" and each other project's under "ws", keyed by its name.
  EXPECT_EQ(
      R"({"cmd":"get_blk_list","prj":[)"
      R"({"type":"base","name":"a","cfg":{"node":"reference","mdl":"a","prj":"prj"}},)"
      R"({"type":"class","name":"c1","cfg":{"class":"c1","prj":"prj"}},)"
      R"({"type":"func","name":"f1","cfg":{"func":"f1","prj":"prj"}}],)"
      R"("ws":{"beta":[{"type":"base","name":"bm","cfg":{"node":"reference","mdl":"bm","prj":"beta"}}],)"
      R"("alpha":[{"type":"class","name":"ka","cfg":{"class":"ka","prj":"alpha"}}],)"
      R"("zeta":[{"type":"class","name":"k","cfg":{"class":"k","prj":"zeta"}}]}})",
      lists[0].dump());
  // The generators' lists: the open project's headers first, then the workspace's by name.
  ASSERT_EQ(3u, env.ctl->blocks.classes.size());
  // The generators' classes come from the open project first, so c1 precedes ka from alpha.
  EXPECT_EQ("c1", env.ctl->blocks.classes[0].class_name);
  EXPECT_EQ("ka", env.ctl->blocks.classes[1].class_name);
  ASSERT_EQ(1u, env.ctl->blocks.functions.size());
  EXPECT_EQ("f1", env.ctl->blocks.functions[0].function.method_name);
  EXPECT_EQ(R"({"headers":[")" + P + R"(/nodes/z.h"],"sources":[],"models":[")" + P + R"(/models/a.vmdl",")" + P +
                R"(/models/b.vmdl"],"views":[]})",
            env.ctl->state.file_list.dump());
}

TEST(FilesBlockList, NewHeaderChangesTheBlockListWithinOnePoll) {
  workspace_env env;
  env.put("zeta/nodes/k.h", "//@node: class\nclass k {\n};\n");
  env.start();
  gui_client gui(env);
  gui.drain();
  env.put("prj/nodes/n.h", "//@node: class\nclass n {\n};\n");
  env.ctl->poll_files();
  auto msgs = gui.drain();
  std::string order;
  for (auto& m : msgs) order += m["cmd"].get_string() + " ";
  // The poll pushes a backend_state along with exactly one block list, not one per changed flag.
  EXPECT_NE(std::string::npos, order.find("backend_state")) << order;
  std::vector<vesk::json> lists;
  for (auto& m : msgs)
    if (m["cmd"] == "get_blk_list") lists.push_back(m);
  ASSERT_EQ(1u, lists.size()) << order;
  EXPECT_EQ(R"([{"type":"class","name":"n","cfg":{"class":"n","prj":"prj"}}])", lists[0]["prj"].dump());
  // A new source file changes the file list only.
  env.put("prj/nodes/n.cpp", "");
  env.ctl->poll_files();
  // A source file touches the file list only, so no block list is pushed.
  EXPECT_EQ(0u, gui.drain("get_blk_list").size());
  // Another project's folder removed: a new list without its nodes.
  fs::remove_all(env.ws / "zeta");
  env.ctl->poll_files();
  lists = gui.drain("get_blk_list");
  ASSERT_EQ(1u, lists.size());
  // Once zeta's folder is gone, no other project has blocks, so "ws" is empty.
  EXPECT_EQ("{}", lists[0]["ws"].dump());
}

}  // namespace
