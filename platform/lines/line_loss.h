#pragma once
// A host end found gone, and why: the errno of the call that found it, or 0
// when the far end closed the line (an end of stream). The reason reaches
// the program's log once per loss.
struct LineLoss {
  bool lost = false;
  int error = 0;
};

inline void line_lost(LineLoss* loss, int error) {
  loss->lost = true;
  loss->error = error;
}
