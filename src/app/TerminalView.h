#pragma once
// The terminal view of a headless run: the update screen's status line and every box it
// shows (text and button title) as they change, a box as soon as it shows; its progress bar drawn in place on one
// line on a terminal (at most ten times a second), elsewhere one line at each tenth of
// the way. With tracing on, every text, visibility and page change of every UI object,
// one line each ("[ui] path text \"...\"", "[ui] path visible false",
// "[ui] path page type=2").
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "engine/ui/UIObject.h"

namespace app {

class TerminalView {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  TerminalView(std::FILE* out, bool terminal, bool trace, Clock now = std::chrono::steady_clock::now);
  ~TerminalView();
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  // Writes what waits for the end of the frame: the box, and the bar when due.
  void Flush();

 private:
  void OnChange(const engine::ui::UIChange& change);
  void Trace(const engine::ui::UIChange& change, const std::string& path);
  void Line(const std::string& text);
  void DrawBar(double fraction);
  void PrintBox();

  std::FILE* out_;
  bool terminal_, trace_;
  Clock now_;
  engine::ui::ListenerId listener_ = 0;
  bool boxDirty_ = false;
  bool barOpen_ = false;   // a bar is drawn on the current line (terminal)
  bool barDirty_ = false;  // the bar changed since it was drawn (terminal)
  double fraction_ = 0;
  int lastTenth_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace app
