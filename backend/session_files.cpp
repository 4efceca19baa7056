// The GUI commands on files: new node sources, managed files with save points, data files,
// deleting a project file and cleaning the build folder. Every path that comes from the
// editor is checked against the folder it must stay in before anything is touched.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "backend/gui_guards.h"
#include "backend/main_controller.h"
#include "backend/managed_file.h"
#include "backend/session_commands.h"
#include "foundation/bt_exception.h"
#include "foundation/file_seen.h"
#include "foundation/helpers.h"
#include "foundation/log_place.h"
#include "foundation/log_stream.h"

namespace vesk::session_commands {

namespace fs = std::filesystem;

namespace {

/// The largest data file sent with "get_data_file": in base64 it takes 4/3 of that, which
/// together with the signal values that may wait stays below the session's send bound.
constexpr size_t max_data_file_bytes = size_t{32} << 20;

/// Sets the session's save-point mark for one scope, also when the save point throws.
struct save_point_mark {
  explicit save_point_mark(session& s) : s(s) { s.in_save_point = true; }
  ~save_point_mark() { s.in_save_point = false; }
  session& s;
};

/// Takes in what the poll would find of the held file of a normal path (workspace::take_in);
/// `quiet`: this session is not sent the edit taken in, as the command answers for itself.
bool take_in(session& s, const fs::path& normal, bool quiet) {
  if (!quiet) return s.controller.workspace.take_in(normal);
  save_point_mark mark(s);
  return s.controller.workspace.take_in(normal);
}

/// The file this session opened under the request's "file_name", by the name it opened
/// or any other name of that file, as it is now on disk (an edit the poll has not seen yet
/// taken in first, `quiet` as for take_in); null, with an error line naming the command
/// and the name, when it has none open under that name, or the file is gone.
std::shared_ptr<managed_file> opened(session& s, vesk::json& request, bool quiet = false) {
  std::string name;
  if (!text_arg(request, "file_name", name)) return nullptr;
  auto it = s.open_files.find(name);
  if (it == s.open_files.end() && !name.empty()) it = s.open_files.find(held_files::normal(name).string());
  // A file gone is forgotten here, as by the poll, and so in this session too.
  if (it != s.open_files.end() && take_in(s, it->second->path, quiet)) {
    it = s.open_files.find(name);
    if (it == s.open_files.end() && !name.empty()) it = s.open_files.find(held_files::normal(name).string());
  } else {
    it = s.open_files.end();
  }
  if (it != s.open_files.end()) return it->second;
  log_err << replace_invalid_utf8(request["cmd"].get_string()) << ": '" << replace_invalid_utf8(name)
          << "' is not open; nothing changed." << std::endl;
  return nullptr;
}

/// Closes a descriptor when the scope ends.
struct open_fd {
  int fd;
  ~open_fd() {
    if (fd >= 0) ::close(fd);
  }
};

/// The folder opened for use by name in it (links followed), and the real path of what was
/// opened: every check is made on that path, so a link swapped in after the check cannot
/// lead elsewhere. -1 when it cannot be opened.
int open_folder(const fs::path& folder, fs::path& real) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  real = fd >= 0 ? open_file_path(fd) : fs::path();
  return fd;
}

/// Whether the folder open on `fd` holds no entry `name`, or a plain file by that name.
bool plain_or_new(int fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return S_ISREG(st.st_mode);
  return errno == ENOENT;
}

/// Whether the folder open on `fd` holds an entry `name` of any kind.
bool exists_in(int fd, const std::string& name) {
  struct stat st {};
  return ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

/// Whether the runtime name can only name a folder directly inside the project.
bool is_plain_runtime_name(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!std::isalnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

/// Whether one more file may be held for the sessions: held files stay for the back
/// end's whole run (an editor that connects again finds their histories), so their count
/// and their current contents are bounded. Past either, an error line, and false.
bool may_hold_another(main_controller& c, const fs::path& name) {
  const size_t bytes = c.held.opened_bytes();
  if (c.held.opened_count() < session::max_held_files && bytes < session::max_held_content_bytes) return true;
  log_err << "open_file: '" << replace_invalid_utf8(name.string()) << "' was not opened: " << c.held.opened_count()
          << " files of " << bytes << " bytes are held open, and the most are " << session::max_held_files
          << " files or " << session::max_held_content_bytes << " bytes." << std::endl;
  return false;
}

}  // namespace

bool text_arg(vesk::json& request, const char* key, std::string& out, bool required) {
  vesk::json& v = request[key];
  if (v.is_string() || (v.is_null() && !required)) {
    out = v.is_string() ? v.take_string() : std::string();
    return true;
  }
  log_err << replace_invalid_utf8(request["cmd"].get_string()) << ": \"" << key
          << "\" must be a JSON text; nothing done." << std::endl;
  return false;
}

bool array_arg(vesk::json& request, const char* key, const char* outcome) {
  if (request[key].is_array()) return true;
  log_err << replace_invalid_utf8(request["cmd"].get_string()) << ": \"" << key << "\" must be a JSON array; "
          << outcome << std::endl;
  return false;
}

bool report_findings(const vesk::json& request, std::vector<read_finding> findings) {
  bool ok = true;
  for (read_finding& f : findings) {
    if (!f.error) continue;
    ok = false;
    f.outcome += "; nothing done.";
  }
  // Put in front of each line, as a node source's line is.
  log_place place(replace_invalid_utf8(command_of(request)) + ":", log_place::source_line);
  write_findings(findings);
  return ok;
}

bool object_arg(vesk::json& request, const char* key) {
  if (request[key].is_object()) return true;
  log_err << replace_invalid_utf8(request["cmd"].get_string()) << ": \"" << key
          << "\" must be a JSON object; nothing written." << std::endl;
  return false;
}

std::string base64(const std::string& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
  char* o = &out[0];
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3, o += 4) {
    const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
    o[0] = alphabet[v >> 18];
    o[1] = alphabet[(v >> 12) & 63];
    o[2] = alphabet[(v >> 6) & 63];
    o[3] = alphabet[v & 63];
  }
  if (i < bytes.size()) {  // one or two bytes left; the '=' padding is in place already
    uint32_t v = uint32_t(in[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(in[i + 1]) << 8;
    o[0] = alphabet[v >> 18];
    o[1] = alphabet[(v >> 12) & 63];
    if (i + 1 < bytes.size()) o[2] = alphabet[(v >> 6) & 63];
  }
  return out;
}

bool create_h_cpp(session& s, vesk::json& request) {
  std::string n;
  if (!text_arg(request, "name", n, true)) return true;
  // The name becomes a file name and a header guard: nothing but an identifier will do.
  if (!is_identifier(n)) {
    log_err << "create_h_cpp: '" << replace_invalid_utf8(n) << "' is no valid name (letters, digits and '_')."
            << std::endl;
    return true;
  }
  const std::string f = s.controller.state.prj_path + "/nodes/";
  const std::string p = s.controller.state.prj_name;
  fs::create_directories(f);
  // Both files are written into the project's own "nodes" folder as plain files: a link
  // there (or a linked folder) would carry the templates over a file elsewhere.
  std::error_code ec;
  const fs::path nodes = fs::canonical(s.controller.state.prj_path, ec) / "nodes";
  fs::path real;
  open_fd dir{open_folder(f, real)};
  if (ec || dir.fd < 0 || real != nodes || !plain_or_new(dir.fd, n + ".h") || !plain_or_new(dir.fd, n + ".cpp")) {
    log_err << "create_h_cpp: " << replace_invalid_utf8(f + n) << ".h or .cpp is a link or lies outside the "
            << "project's nodes folder; nothing written." << std::endl;
    return true;
  }
  // A node source the user wrote is never written over: the editor's "New node" shows why.
  std::string taken;
  for (const std::string& name : {n + ".h", n + ".cpp"}) {
    if (!exists_in(dir.fd, name)) continue;
    taken += (taken.empty() ? "" : " and ") + replace_invalid_utf8(f + name);
  }
  if (!taken.empty()) {
    log_err << "create_h_cpp: " << taken << (taken.find(" and ") == std::string::npos ? " exists" : " exist")
            << " already; nothing written." << std::endl;
    return true;
  }
  std::string guard = p + "_" + n + "_h";
  for (char& c : guard) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string header = "#ifndef " + guard + "\n#define " + guard + " " + guard + "\n\nnamespace " + p +
                             "{\n\n\n\n} // namespace " + p + "\n\n#endif // " + guard + "\n";
  const std::string source = "#include \"" + n + ".h\"\n\nusing namespace std;\nusing namespace " + p + ";\n\n";
  // Checked again right before each rename: a file made meanwhile is not replaced either.
  const auto still_new = [&dir](const std::string& name) { return [&dir, name] { return !exists_in(dir.fd, name); }; };
  if (!write_file_in(dir.fd, n + ".h", header, still_new(n + ".h"))) {
    log_err << "create_h_cpp: unable to write " << replace_invalid_utf8(f + n) << ".h (" << std::strerror(errno)
            << "); nothing written." << std::endl;
  } else if (!write_file_in(dir.fd, n + ".cpp", source, still_new(n + ".cpp"))) {
    const int error = errno;
    ::unlinkat(dir.fd, (n + ".h").c_str(), 0);  // the header just made, so that no half pair is left
    log_err << "create_h_cpp: unable to write " << replace_invalid_utf8(f + n) << ".cpp (" << std::strerror(error)
            << "); nothing written." << std::endl;
  }
  return true;
}

bool open_file(session& s, vesk::json& request) {
  main_controller& c = s.controller;
  std::string name;
  if (!text_arg(request, "file_name", name)) return true;
  fs::path t = name;
  if (t.empty()) {
    log_err << "open_file: no file name given." << std::endl;
    return true;
  }
  // A name that ends in a separator (or "." or "..") names a folder: refused before
  // anything is created.
  const fs::path last = t.filename();
  if (last.empty() || last == "." || last == "..") {
    log_err << "open_file: '" << replace_invalid_utf8(t.string()) << "' names a folder, not a file; nothing created."
            << std::endl;
    return true;
  }
  // Which file it names, and whether it may be held, is settled before anything is created;
  // a held file is taken as it is now (one gone is forgotten, and made anew below).
  fs::path normal = held_files::normal(t);
  if (c.held.find(normal)) take_in(s, normal, true);
  held_files::entry* held = c.held.find(normal);
  if (!(held && held->opened) && !may_hold_another(c, normal)) return true;
  if (!path_exists(t)) {
    // The folders made for it go again when the file cannot be made: a refusal leaves the
    // disk as it was.
    std::vector<fs::path> made;
    for (fs::path up = t.parent_path(); !up.empty() && !path_exists(up) && up != up.parent_path(); up = up.parent_path())
      made.push_back(up);
    std::error_code ec;
    if (!made.empty()) fs::create_directories(t.parent_path(), ec);
    if (ec || !write_file(t.string(), "")) {
      const int error = ec ? ec.value() : errno;
      for (const fs::path& folder : made) fs::remove(folder, ec);
      throw_bt_exception("Unable to open file: " + t.string() + " (" + std::strerror(error) + ")");
    }
  }
  // Reading a FIFO or a device would block the only thread, or never end.
  if (!fs::is_regular_file(t)) {
    log_err << "open_file: '" << replace_invalid_utf8(t.string()) << "' is not a regular file." << std::endl;
    return true;
  }
  // Asked again: made just now, a link may lead elsewhere than its name did before.
  normal = held_files::normal(t);
  std::shared_ptr<managed_file> file = c.workspace.get_file(normal);
  if (!file) throw_bt_exception("Unable to open file: " + normal.string());
  if (held_files::entry* e = c.held.find(normal)) c.held.mark_opened(*e);
  s.open_files[file->path.string()] = file;
  s.send_read_file(file);
  return true;
}

bool close_file(session& s, vesk::json& request) {
  std::string name;
  if (!text_arg(request, "file_name", name)) return true;
  // By the name it was opened under, or another name of that file.
  if (!s.open_files.erase(name) && !name.empty()) s.open_files.erase(held_files::normal(name).string());
  return true;
}

bool add_save_point(session& s, vesk::json& request) {
  // Its own push stands for that of an edit taken in first: the editor keeps its text.
  std::shared_ptr<managed_file> file = opened(s, request, true);
  if (!file) return true;
  std::string content;
  if (!text_arg(request, "content", content, true)) return true;
  // The histories' budget never drops a current content: the held contents have their own.
  const size_t now = file->index < file->history.size() ? file->history[file->index].size() : 0;
  const size_t held = s.controller.held.opened_bytes();
  const size_t after = held - std::min(now, held) + content.size();
  if (content.size() > now && after > session::max_held_content_bytes) {
    log_err << "add_save_point: '" << replace_invalid_utf8(file->path.string()) << "' was not changed: its "
            << content.size() << " bytes would make the files held open " << after << " bytes, more than the "
            << session::max_held_content_bytes << " they may hold." << std::endl;
    return true;
  }
  save_point_mark mark(s);
  file->add_save_point(std::move(content), true);
  return true;
}

bool undo(session& s, vesk::json& request) {
  std::shared_ptr<managed_file> file = opened(s, request);
  if (!file) return true;
  file->undo();
  return true;
}

bool redo(session& s, vesk::json& request) {
  std::shared_ptr<managed_file> file = opened(s, request);
  if (!file) return true;
  file->redo();
  return true;
}

bool get_data_file(session& s, vesk::json& request) {
  try {
    std::string t;
    if (!text_arg(request, "file_name", t)) return true;
    if (t.empty()) {
      log_err << "Error while requesting data_file: no filename set" << std::endl;
      return true;
    }
    if (t.find("..") != std::string::npos) {
      log_err << "Error while requesting data_file: \"..\" is not allowed in path." << std::endl;
      return true;
    }
    const fs::path name(t);
    // An absolute name would replace the folder when joined to it.
    if (name.has_root_path()) {
      log_err << "Error while requesting data_file: \"" << replace_invalid_utf8(t)
              << "\" is not a name inside the data folder." << std::endl;
      return true;
    }
    const fs::path data = fs::canonical(fs::path(s.controller.state.prj_path) / "data").lexically_normal();
    const fs::path file = data / name;
    // A link inside the folder may still lead out of it.
    if (!lies_inside(data, fs::weakly_canonical(file))) {
      log_err << "Error while requesting data_file: \"" << replace_invalid_utf8(t)
              << "\" leads out of the data folder." << std::endl;
      return true;
    }
    // The file as the editor last changed it; the other pending writes keep their timer.
    s.controller.writes.flush_file(file);
    // Opened first, then checked: what is read is what was checked, links swapped in or not.
    open_fd in{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (in.fd < 0) throw_bt_exception("Unable to open file: " + file.string());
    if (!lies_inside(data, open_file_path(in.fd))) {
      log_err << "Error while requesting data_file: \"" << replace_invalid_utf8(t)
              << "\" leads out of the data folder." << std::endl;
      return true;
    }
    struct stat st {};
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      log_err << "error opening file: " << replace_invalid_utf8(file.string()) << " is not a regular file"
              << std::endl;
      return true;
    }
    std::string content;
    size_t size = 0;
    const bounded_read r = read_open_file(in.fd, content, max_data_file_bytes, size);
    if (r == bounded_read::failed) throw_bt_exception("Unable to read file: " + file.string());
    if (r == bounded_read::too_large) {
      log_err << "error opening file: " << replace_invalid_utf8(file.string()) << " is larger than "
              << max_data_file_bytes << " bytes, more than can be sent to the editor" << std::endl;
      return true;
    }
    std::string encoded = base64(content);
    std::string().swap(content);
    // Moved in, not listed: a list copies each value on its way into the object.
    vesk::json reply{{"cmd", "get_data_file"}, {"file_name", t}};
    reply["file"] = vesk::json(std::move(encoded));
    s.send(reply);
  } catch (const std::exception& e) {
    log_err << "error opening file: " << e.what() << std::endl;
  }
  return true;
}

bool save_dump_file(session& s, vesk::json& request) {
  std::string name, content;
  if (!text_arg(request, "file_name", name) || !text_arg(request, "file", content, true)) return true;
  // A held file's pending write must not land over the dump; a dump that cannot be written
  // is said and tried again as the editor's other changes are.
  const size_t bytes = content.size();
  // The file as it was when the dump failed: a retry lands only on that file (or makes the
  // file that was not there), never on another program's newer one or over its removal.
  auto failed = std::make_shared<std::optional<file_seen>>();
  s.controller.writes.write(
      name,
      [name, content = std::move(content), failed] {
        using outcome = deferred_writes::outcome;
        file_seen::now_is now = *failed ? (*failed)->compare(name) : file_seen::now_is::same;
        const auto unchanged = [&] { return !*failed || (now = (*failed)->compare(name)) == file_seen::now_is::same; };
        if (now == file_seen::now_is::same && write_file(name, content, unchanged)) return outcome::written;
        if (now != file_seen::now_is::same) {
          log_warn << replace_invalid_utf8(name) << " was "
                   << (now == file_seen::now_is::gone ? "removed" : "changed") << " by another program: the dump "
                   << "that waited for its write was not written." << std::endl;
          return outcome::left;
        }
        const int error = errno;
        log_err << "Unable to save file: " << replace_invalid_utf8(name) << " (" << std::strerror(error) << ")"
                << std::endl;
        if (!*failed) *failed = file_seen::of(name, managed_file::max_file_bytes);
        return outcome::failed;
      },
      bytes,
      // The held file's older failed write of this file landed first: what it wrote is the
      // back end's own, so the dump lands over it.
      [name, failed] {
        if (*failed) *failed = file_seen::of(name, managed_file::max_file_bytes);
      });
  return true;
}

bool delete_file(session& s, vesk::json& request) {
  std::string name_given;
  if (!text_arg(request, "file_name", name_given)) return true;
  const fs::path f = fs::absolute(name_given).lexically_normal();
  s.controller.writes.flush_file(f);  // a pending write must not bring the file back
  const fs::path d = s.controller.state.prj_path;
  const std::string shown = replace_invalid_utf8(f.string());
  const auto outside = [&](const char* how) {
    log_err << "File not in project dir...: " << shown << how << replace_invalid_utf8(d.string()) << "; nothing removed."
            << std::endl;
    return true;
  };
  const auto unable = [&](int error) {
    log_err << "delete: unable to remove " << shown << ": " << std::strerror(error) << std::endl;
    return true;
  };
  // The file's folder is opened and its real path checked; the name is then removed from
  // that open folder, so the check and the removal concern the same entry.
  std::error_code ec;
  const fs::path real_project = fs::canonical(d, ec);
  if (ec || !lies_inside(d, f)) return outside(" lies outside ");
  fs::path real_parent;
  open_fd dir{open_folder(f.parent_path(), real_parent)};
  if (dir.fd < 0) return unable(errno);
  if (real_parent != real_project && !lies_inside(real_project, real_parent)) return outside(" leads out of ");
  const std::string name = f.filename().string();
  struct stat st {};
  if (!name.empty() && ::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return unable(errno);
  if (name.empty() || S_ISDIR(st.st_mode)) {
    log_err << "delete: " << shown << " is a folder; nothing removed." << std::endl;
    return true;
  }
  if (::unlinkat(dir.fd, name.c_str(), 0) != 0) return unable(errno);
  s.controller.poll_files();
  return true;
}

bool clean_build_dir(session& s, vesk::json&) {
  main_controller& c = s.controller;
  const std::string runtime = c.prj_cfg.runtime;
  const bool plain = is_plain_runtime_name(runtime) && is_identifier(c.prj_cfg.name);
  const fs::path b = fs::path(c.state.prj_path) / ("build-" + c.prj_cfg.name + "-" + runtime);
  // The folder goes once the build that writes into it is gone.
  c.kill_build([&c, plain, runtime, b](bool gone) {
    if (!plain) {
      log_err << "clean_build_dir: the runtime name '" << replace_invalid_utf8(runtime)
              << "' is not a plain name; nothing removed." << std::endl;
      return;
    }
    if (!gone) {
      log_err << "clean_build_dir: the build did not end; " << b.string() << " was not removed." << std::endl;
      return;
    }
    // Out of the way at once, so the build that follows finds no folder; emptied in slices.
    const std::error_code ec = c.removals.remove(b);
    if (ec) log_err << "clean_build_dir: unable to remove " << b.string() << ": " << ec.message() << std::endl;
  });
  return true;
}

}  // namespace vesk::session_commands
