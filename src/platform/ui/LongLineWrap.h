#pragma once

class QPlainTextEdit;

namespace ui {

// Keeps a multi-line box responsive when it holds a very long run of text without a blank
// (a pasted megabyte on one line): wrapping such a run at word boundaries takes the text layout
// minutes, so the box then wraps anywhere, and goes back to word wrap once the run is gone.
void keepLongLinesResponsive(QPlainTextEdit *edit);

} // namespace ui
