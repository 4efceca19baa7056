// The files service against its model (files_model.h): random rounds of the editor's
// commands, another program's writes, removals, renames, touches, folders and links in
// place of files and bytes that are no UTF-8, with the write timer and the poll as steps of
// their own, on a real controller with an editor connected. After each step the disk must
// be what the model says; at each poll, everything the editor received. A failing round is
// shrunk to the fewest steps that still fail, and printed as readable steps.
//
// The environment sets a long run (tools/files_model.sh): VESK_FILES_MODEL_SEEDS (a list,
// "1,2,3"), VESK_FILES_MODEL_STEPS (per seed), VESK_FILES_MODEL_PATTERNS ("all" adds the
// patterns kept off in the short run), VESK_FILES_MODEL_OFF (patterns to leave out, "a,b")
// and VESK_FILES_MODEL_FINDINGS (a file the shrunk rounds are appended to).
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "backend/files_model_round.h"

using namespace files_model;

namespace {

// The patterns the generator mixes. One the back end still fails is marked known_failing:
// it stays out of the short run until the back end is mended, and long runs with "all"
// keep finding it.
struct pattern {
  const char* name;
  bool known_failing;
  std::vector<step> (*make)(std::mt19937& rng, int at);
};

int pick(std::mt19937& rng, std::initializer_list<int> from) {
  return *(from.begin() + std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng));
}

std::string editor_text(int at) { return "e" + std::to_string(at); }
std::string outside_text(std::mt19937& rng, int at) { return rng() % 5 == 0 ? "A" : "o" + std::to_string(at); }

const pattern patterns[] = {
    {"save_points", false, [](std::mt19937& rng, int at) -> std::vector<step> {
       const int n = pick(rng, {V, V, VN, VD, VS, W, X});
       switch (rng() % 6) {
         case 0: return {{op::open, n}};
         case 1: return {{op::save, n, V, editor_text(at)}};
         case 2: return {{op::undo, n}};
         case 3: return {{op::redo, n}};
         case 4: return {{op::tick}};
         default: return {{op::poll}};
       }
     }},
    {"outside_writes", false, [](std::mt19937& rng, int at) -> std::vector<step> {
       return {{op::write, pick(rng, {V, W, X}), V, outside_text(rng, at)}};
     }},
    {"touches", false, [](std::mt19937& rng, int) -> std::vector<step> { return {{op::touch, pick(rng, {V, W, X})}}; }},
    {"removals", false, [](std::mt19937& rng, int) -> std::vector<step> { return {{op::rm, pick(rng, {V, W, X})}}; }},
    {"deletes", false, [](std::mt19937& rng, int) -> std::vector<step> { return {{op::del, pick(rng, {V, W})}}; }},
    {"renames", false, [](std::mt19937& rng, int) -> std::vector<step> {
       return {rng() % 2 ? step{op::mv, V, W} : step{op::mv, W, V}};
     }},
    {"non_utf8", false, [](std::mt19937& rng, int at) -> std::vector<step> {
       return {{op::write, pick(rng, {V, W, X}), V, std::string("\xff\xfe") + std::to_string(at)}};
     }},
    {"folders", false, [](std::mt19937& rng, int) -> std::vector<step> {
       return {rng() % 2 ? step{op::folder, pick(rng, {V, W, X})} : step{op::open, NEW}};
     }},
    {"links", false, [](std::mt19937& rng, int at) -> std::vector<step> {
       switch (rng() % 3) {
         case 0: return {rng() % 3 == 0 ? step{op::link, X, V} : rng() % 2 ? step{op::link, V, W} : step{op::link, W, V}};
         case 1: return {{op::open, K}};
         default: return {{op::save, K, V, editor_text(at)}};
       }
     }},
    {"dumps", false, [](std::mt19937& rng, int at) -> std::vector<step> {
       switch (rng() % 4) {
         case 0: return {{op::dump, pick(rng, {D, D, L, TL, X}), V, editor_text(at)}};
         case 1: return {{op::mkdir}};
         case 2: return {{op::rmdir}};
         default: return {{op::write, D, V, outside_text(rng, at)}};
       }
     }},
    {"project_config", false, [](std::mt19937& rng, int at) -> std::vector<step> {
       switch (rng() % 4) {
         case 0: return {{op::config, C, V, "m" + std::to_string(at)}};
         case 1: return {{op::write, C, V, "o" + std::to_string(at)}};
         case 2: return {{op::touch, C}};
         default: return {{op::rm, C}};
       }
     }},
    {"failed_writes", false, [](std::mt19937& rng, int) -> std::vector<step> {
       return {{rng() % 2 ? op::lock : op::unlock, pick(rng, {V, W})}};
     }},
    {"failed_write_kept", false, [](std::mt19937& rng, int at) -> std::vector<step> {
       // A held file's write fails and waits, writable again, for what the next steps do.
       // Not the loose file, which "dumps" writes too (see dump_behind_failed_write).
       const int n = pick(rng, {V, W});
       return {{op::open, n}, {op::lock, n}, {op::save, n, V, editor_text(at)}, {op::tick}, {op::unlock, n}};
     }},
    {"failed_dump_kept", false, [](std::mt19937& rng, int at) -> std::vector<step> {
       // A dump of a file that is there fails and waits, writable again, for the next steps.
       const int n = pick(rng, {V, X});
       return {{op::lock, n}, {op::dump, n, V, editor_text(at)}, {op::unlock, n}};
     }},
    {"dump_behind_failed_write", false, [](std::mt19937& rng, int at) -> std::vector<step> {
       // A dump of a file whose own write failed, both kept until the file can be written.
       const int n = pick(rng, {V, X});
       return {{op::open, n}, {op::lock, n}, {op::save, n, V, editor_text(at)}, {op::tick},
               {op::dump, n, V, editor_text(at + 1)}, {op::unlock, n}};
     }},
    {"races", false, [](std::mt19937& rng, int at) -> std::vector<step> {
       return {{op::race, V, V, outside_text(rng, at)}};
     }},
    {"delete_missing", false, [](std::mt19937&, int) -> std::vector<step> { return {{op::del, NONE}}; }},
};

size_t stalls = 0;  // rounds run again because the machine stood still

// A round run until it is not stalled (at most a few times); a stalled one counts as passing.
outcome run_settled(const std::vector<step>& steps) {
  outcome o;
  for (int i = 0; i < 4; ++i) {
    try {
      o = run_round(steps);
    } catch (const std::exception& e) {
      o = outcome{true, false, std::string("a step threw: ") + e.what() + "\n", "threw"};
    }
    if (!o.stalled) return o;
    ++stalls;
  }
  return o;
}

// The fewest steps of a failing round that still fail the same way: steps are dropped one
// at a time while the round keeps its first difference.
std::vector<step> shrink(std::vector<step> steps, outcome& last) {
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (size_t i = 0; i < steps.size(); ++i) {
      std::vector<step> fewer = steps;
      fewer.erase(fewer.begin() + static_cast<long>(i));
      outcome o = run_settled(fewer);
      if (!o.failed || o.kind != last.kind) continue;
      steps = fewer;
      last = o;
      dropped = true;
      --i;
    }
  }
  return steps;
}

std::string printed(const std::vector<step>& steps) {
  std::string out;
  int n = 0;
  for (const step& s : steps) out += "  " + std::to_string(++n) + ". " + describe(s) + "\n";
  out += "  (then the write timer and the poll run)\n";
  return out;
}

std::vector<unsigned> seeds_from(const char* text, std::vector<unsigned> fallback) {
  if (!text || !*text) return fallback;
  std::vector<unsigned> out;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');)
    if (!part.empty()) out.push_back(static_cast<unsigned>(std::stoul(part)));
  return out;
}

TEST(FilesModel, RandomRoundsAgreeWithTheModel) {
  const std::vector<unsigned> seeds = seeds_from(std::getenv("VESK_FILES_MODEL_SEEDS"), {1, 2, 3});
  const char* steps_env = std::getenv("VESK_FILES_MODEL_STEPS");
  const size_t steps_per_seed = steps_env ? std::stoul(steps_env) : 300;
  const char* which = std::getenv("VESK_FILES_MODEL_PATTERNS");
  const bool all = which && std::string(which) == "all";
  const char* findings = std::getenv("VESK_FILES_MODEL_FINDINGS");
  const char* left_out = std::getenv("VESK_FILES_MODEL_OFF");
  const std::string skip = "," + std::string(left_out ? left_out : "") + ",";
  std::vector<const pattern*> on;
  std::string off;
  const bool locks = locks_work();
  for (const pattern& p : patterns) {
    const bool wanted = (!p.known_failing || all) && skip.find("," + std::string(p.name) + ",") == std::string::npos;
    // The patterns that lock files are the "failed_" ones (failed_dump_kept too).
    const bool possible = locks || std::string(p.name).find("failed_") == std::string::npos;
    if (wanted && possible) on.push_back(&p);
    else off += std::string(off.empty() ? "" : ", ") + p.name + (possible ? "" : " (no immutable files here)");
  }
  size_t steps_run = 0, rounds = 0, failures = 0;
  std::set<std::string> distinct;
  for (unsigned seed : seeds) {
    std::mt19937 rng(seed);
    for (size_t done = 0; done < steps_per_seed; ++rounds) {
      std::vector<step> round;
      const size_t length = 1 + rng() % 8;
      while (round.size() < length) {
        const pattern& p = *on[rng() % on.size()];
        for (step& s : p.make(rng, static_cast<int>(done + round.size() + 1))) round.push_back(s);
      }
      done += round.size();
      steps_run += round.size();
      outcome o = run_settled(round);
      if (!o.failed) continue;
      ++failures;
      const std::vector<step> fewest = shrink(round, o);
      const std::string text = printed(fewest);
      // Rounds that differ only in their texts are one finding.
      std::string shape;
      for (const step& s : fewest) shape += describe(step(s.what, s.name, s.other)) + "\n";
      if (!distinct.insert(shape + o.kind).second) continue;
      const std::string report = "seed " + std::to_string(seed) + ", round " + std::to_string(rounds + 1) + ":\n" + text +
                                 "  what differs " + o.what;
      ADD_FAILURE() << report;
      if (findings) std::ofstream(findings, std::ios::app) << "\n```\n" << report << "```\n";
    }
  }
  std::cout << "files model: " << steps_run << " steps in " << rounds << " rounds over " << seeds.size()
            << " seeds; " << failures << " rounds failed, " << distinct.size() << " distinct after shrinking; "
            << stalls << " rounds run again after a stall"
            << (off.empty() ? std::string() : "; patterns off: " + off) << std::endl;
}

}  // namespace
