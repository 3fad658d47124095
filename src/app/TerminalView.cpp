/*
 * Writes selected UI changes to a stream as text. A change listener feeds OnChange, which prints
 * status lines and a newly shown box at once, and marks other box changes and bar movements for
 * Flush to write later. Line and DrawBar share barOpen_, which tells whether the cursor still
 * stands on a drawn bar, so other text has to go through Line.
 */
#include "app/TerminalView.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {

constexpr const char* kStatusPath = "HotUpdateUI/title";
constexpr const char* kBoxPath = "HotUpdateUI/Panel_Message";
constexpr const char* kContentPath = "HotUpdateUI/RichTextField_Content";
constexpr const char* kButtonPath = "HotUpdateUI/Button_OK";
constexpr const char* kBarPath = "HotUpdateUI/ProgressBar_Update";
constexpr auto kBarInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

std::string OneLine(std::string text) {
  std::string out;
  for (char c : text) {
    // A text with line breaks stays on one output line: "a", CR, LF, "b" comes out as a\nb with a
    // visible backslash.
    if (c == '\n') out += "\\n";
    else if (c != '\r') out += c;
  }
  return out;
}

}  // namespace

TerminalView::TerminalView(std::FILE* out, bool terminal, bool trace, Clock now)
    : out_(out), terminal_(terminal), trace_(trace), now_(std::move(now)) {
  listener_ = engine::ui::AddChangeListener([this](const engine::ui::UIChange& c) { OnChange(c); });
}

TerminalView::~TerminalView() {
  // The listener captures this, so it has to be removed before the object goes away.
  engine::ui::RemoveChangeListener(listener_);
  if (barOpen_) std::fputc('\n', out_);
  std::fflush(out_);
}

void TerminalView::Line(const std::string& text) {
  // Ends the bar's line first, or the text would be appended to the bar; the next DrawBar then
  // starts on a fresh line.
  if (barOpen_) std::fputc('\n', out_);
  barOpen_ = false;
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

void TerminalView::OnChange(const engine::ui::UIChange& c) {
  using engine::ui::ChangeKind;
  const std::string path = c.object->Path();
  if (trace_) Trace(c, path);
  if (path == kStatusPath && c.kind == ChangeKind::Text) Line(OneLine(c.text));
  // A box is written as it shows (it is whole by then), since it may be answered within
  // the same frame (--yes); a change while it shows waits for the end of the frame.
  if (path == kBoxPath && c.kind == ChangeKind::Visible && c.visible) {
    // Cleared so that Flush does not print the same box a second time.
    boxDirty_ = false;
    PrintBox();
  } else if (path == kBoxPath || path == kContentPath || path == kButtonPath) {
    boxDirty_ = true;
  }
  if (path == kBarPath && (c.kind == ChangeKind::Value || c.kind == ChangeKind::Max)) {
    const auto* bar = c.object;
    // A maximum of 0 counts as no progress, which avoids dividing by zero.
    const double fraction = bar->max() > 0 ? std::clamp(bar->value() / bar->max(), 0.0, 1.0) : 0.0;
    if (terminal_) {
      fraction_ = fraction;
      barDirty_ = true;
      if (now_() - lastDraw_ >= kBarInterval) DrawBar(fraction);
    } else {
      // The small addition keeps a fraction that rounding left just under a tenth, such as
      // 0.69999999999999, from counting as 6 instead of 7.
      const int tenth = static_cast<int>(std::floor(fraction * 10 + 1e-9));
      if (tenth < lastTenth_) lastTenth_ = tenth;  // a new download starts again from below
      // A jump prints each tenth it passed: from 2, a fraction of 0.57 writes 30%, 40% and 50%.
      for (int t = lastTenth_ + 1; t <= tenth; ++t) Line("progress " + std::to_string(t * 10) + "%");
      lastTenth_ = std::max(lastTenth_, tenth);
    }
  }
}

void TerminalView::Trace(const engine::ui::UIChange& c, const std::string& path) {
  using engine::ui::ChangeKind;
  switch (c.kind) {
    case ChangeKind::Text: Line("[ui] " + path + " text \"" + OneLine(c.text) + "\""); break;
    case ChangeKind::Visible: Line("[ui] " + path + " visible " + (c.visible ? "true" : "false")); break;
    case ChangeKind::Page: Line("[ui] " + path + " page " + c.controller + "=" + std::to_string(c.page)); break;
    default: break;
  }
}

void TerminalView::DrawBar(double fraction) {
  const int filled = static_cast<int>(fraction * kBarWidth);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '.');
  // The carriage return goes back to the line's start, and the fixed width lets each bar fully
  // cover the last.
  std::fprintf(out_, "\r[%s] %3d%%", bar.c_str(), static_cast<int>(fraction * 100));
  std::fflush(out_);
  barOpen_ = true;
  barDirty_ = false;
  lastDraw_ = now_();
}

void TerminalView::PrintBox() {
  const auto* box = engine::ui::UIRoot::FindByPath(kBoxPath);
  // Hiding the box also marks it dirty, so a Flush after that ends here without output.
  if (!box || !box->shown()) return;
  const auto* content = engine::ui::UIRoot::FindByPath(kContentPath);
  const auto* button = engine::ui::UIRoot::FindByPath(kButtonPath);
  Line("+-- " + OneLine(content ? content->text() : std::string()));
  Line("+-- [" + OneLine(button ? button->title() : std::string()) + "]");
}

void TerminalView::Flush() {
  if (boxDirty_) {
    boxDirty_ = false;
    PrintBox();
  }
  // A bar that is not due yet stays dirty, and a later Flush draws its latest fraction.
  if (terminal_ && barDirty_ && now_() - lastDraw_ >= kBarInterval) DrawBar(fraction_);
}

}  // namespace app
