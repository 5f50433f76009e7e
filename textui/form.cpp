/*
 * Edits the fields of a form in place on screen. form_define binds the form to the current window.
 * form_draw loads every buffer into two copies per field: drawn, the baseline, and shown, the text
 * being edited. form_run reads keys through the hook or ui_read_key, and handle_key applies each
 * key to shown, tracking the cursor in an Editing value. When the form is accepted, copy_back
 * writes only the fields whose shown differs from drawn. When it is abandoned, shown is reset from
 * drawn. form_draw must come before form_run so that both copies hold the buffers.
 */
#include "textui/form.h"

#include "platform/base/ascii_case.h"
#include "platform/bios/keyboard.h"
#include "textui/cursor.h"
#include "textui/toolkit.h"
#include "textui/window.h"

#include <cstring>

namespace {

// The result values form_run returns. Accepted is positive; abandoned is -1.
constexpr int16_t FORM_ACCEPTED = 1;
constexpr int16_t FORM_ABANDONED = -1;

// The picture's length is the field's width; each picture character governs one cell.
int width_of(const FormField& field) { return static_cast<int>(std::strlen(field.picture)); }

// '#' takes digits only. Any other picture character behaves as '*'.
bool takes(char picture, uint8_t c) {
  if (picture == '#') return c >= '0' && c <= '9';
  return c >= 0x20 && c != 0x7F;  // '*': any printable character, CP437 graphics included
}

// Draws the edited text (shown), not the buffer, in the current-field attribute when the field has
// focus.
void draw_field(const Form& form, int index, bool current) {
  const FormDescription& d = *form.description;
  const FormField& field = d.fields[index];
  win_print_in(form.window, field.row, field.column, current ? d.current_attribute : d.field_attribute,
               form.text[index].shown);
}

// Editing state of the field under the cursor.
struct Editing {
  int field;
  // Runs from 0 up to and including width. Typing into the last cell leaves it at width, and
  // place_cursor shows that as the last cell.
  int position;
  bool untouched;  // no key but field moves since the field was entered
  bool inserting;
};

// The window origin already lies inside any border. For example, with width 5 and position 5, the
// cursor lands on the field's fifth cell, offset 4.
void place_cursor(const Form& form, const Editing& e) {
  const FormField& field = form.description->fields[e.field];
  int row = 0, column = 0;
  win_origin(form.window, row, column);
  const int width = width_of(field);
  cur_show_at(row + field.row, column + field.column + (e.position < width ? e.position : width - 1));
}

// Position and the untouched flag are reset, but insert mode is kept from field to field. on_enter
// runs before the field is redrawn as current.
void enter_field(const Form& form, Editing& e, int index) {
  e = Editing{index, 0, true, e.inserting};
  const FormField& field = form.description->fields[index];
  if (field.on_enter != nullptr) field.on_enter();
  draw_field(form, index, true);
}

// The field is redrawn in the normal attribute before on_leave runs.
void leave_field(const Form& form, const Editing& e) {
  const FormField& field = form.description->fields[e.field];
  draw_field(form, e.field, false);
  if (field.on_leave != nullptr) field.on_leave();
}

void move_to(const Form& form, Editing& e, int index) {
  leave_field(form, e);
  enter_field(form, e, index);
}

// Letters are upper-cased before the picture check. On an untouched field, a first key that the
// picture's first cell refuses is ignored and the old text stays. Otherwise the field is blanked
// and typing starts at cell 0. For example, "ABC  " with 'x' typed becomes "x    " with position
// 1.
void type_character(Form& form, Editing& e, uint8_t c) {
  const FormField& field = form.description->fields[e.field];
  char* shown = form.text[e.field].shown;
  const int width = width_of(field);
  if (field.letter_case == FIELD_UPPER_CASE) c = static_cast<uint8_t>(ascii_upper(static_cast<char>(c)));
  if (e.untouched) {
    if (!takes(field.picture[0], c)) return;
    std::memset(shown, ' ', width);
    e.position = 0;
  }
  // Once the last cell is filled, position equals width and further characters are ignored.
  if (e.position >= width || !takes(field.picture[e.position], c)) return;
  if (e.inserting) {
    // In insert mode the text shifts right by one cell, and the last cell is dropped.
    if (shown[width - 1] != ' ') return;  // inserting would push a character out
    std::memmove(shown + e.position + 1, shown + e.position, width - e.position - 1);
  }
  shown[e.position++] = static_cast<char>(c);
  e.untouched = false;
}

// Removes the cell by shifting the rest left and blanking the last cell. A position outside the
// field does nothing.
void delete_at(Form& form, const Editing& e, int position) {
  const int width = width_of(form.description->fields[e.field]);
  char* shown = form.text[e.field].shown;
  if (position < 0 || position >= width) return;
  std::memmove(shown + position, shown + position + 1, width - position - 1);
  shown[width - 1] = ' ';
}

// Moves, edits or ignores; returns true when the key ends the form.
bool handle_key(Form& form, Editing& e, uint16_t key, int16_t& result) {
  const FormDescription& d = *form.description;
  const int last = d.count - 1;
  const int width = width_of(d.fields[e.field]);
  switch (key) {
    case BIOS_KEY_ESC:
      // With Esc switched off, the key is ignored entirely and nothing is redrawn.
      if (!ui_esc_enabled()) return false;
      result = FORM_ABANDONED;
      return true;
    case BIOS_KEY_CTRL_ENTER: result = FORM_ACCEPTED; return true;
    case BIOS_KEY_ENTER:
      // Enter on the last field accepts the form unless enter_wraps is set. In that case it wraps
      // to field 0 as Tab does.
      if (e.field == last && !d.enter_wraps) {
        result = FORM_ACCEPTED;
        return true;
      }
      move_to(form, e, e.field == last ? 0 : e.field + 1);
      return false;
    case BIOS_KEY_TAB:
    case BIOS_KEY_DOWN: move_to(form, e, e.field == last ? 0 : e.field + 1); return false;
    case BIOS_KEY_SHIFT_TAB:
    case BIOS_KEY_UP: move_to(form, e, e.field == 0 ? last : e.field - 1); return false;
    case BIOS_KEY_CTRL_HOME: move_to(form, e, 0); return false;
    case BIOS_KEY_CTRL_END: move_to(form, e, last); return false;
    case BIOS_KEY_LEFT: e.position = e.position > 0 ? e.position - 1 : 0; break;
    case BIOS_KEY_RIGHT: e.position = e.position < width - 1 ? e.position + 1 : width - 1; break;
    case BIOS_KEY_HOME: e.position = 0; break;
    case BIOS_KEY_END: {
      // Moves just past the last non-blank cell. For example, "AB   " with width 5 gives 2. A full
      // field gives 5, which is clamped to 4.
      int end = width;
      while (end > 0 && form.text[e.field].shown[end - 1] == ' ') --end;
      e.position = end < width ? end : width - 1;
      break;
    }
    case BIOS_KEY_INSERT: e.inserting = !e.inserting; break;
    case BIOS_KEY_BACKSPACE:
      if (e.position > 0) delete_at(form, e, --e.position);
      break;
    case BIOS_KEY_DELETE: delete_at(form, e, e.position); break;
    default: {
      const uint8_t c = static_cast<uint8_t>(key & 0xFF);
      // Extended keys have a low byte below 0x20, so they fall out here with the control
      // characters.
      if (c < 0x20) return false;  // extended keys and control characters
      type_character(form, e, c);
      draw_field(form, e.field, true);
      return false;
    }
  }
  // Any in-field move or edit marks the field touched, so the next character typed overtypes
  // instead of clearing the field.
  e.untouched = false;
  draw_field(form, e.field, true);
  return false;
}

// Unchanged fields leave their buffers untouched. For a changed field, width bytes and a
// terminating zero are written, and bytes past that are left alone. drawn is updated so that a
// later run compares against the new text.
void copy_back(Form& form) {
  const FormDescription& d = *form.description;
  for (int i = 0; i < d.count; ++i) {
    FormFieldText& t = form.text[i];
    if (std::strcmp(t.shown, t.drawn) == 0) continue;
    const int width = width_of(d.fields[i]);
    std::memcpy(d.fields[i].buffer, t.shown, width);
    d.fields[i].buffer[width] = 0;
    std::memcpy(t.drawn, t.shown, width + 1);
  }
}

}  // namespace

// The whole form is reset, clearing any key hook and exit key. Only a pointer to the description
// is kept, so the description must outlive the form.
bool form_define(Form& form, const FormDescription& description) {
  form = Form{};
  form.window = win_current();
  if (form.window == WINDOW_NONE || description.count <= 0 || description.count > FORM_FIELD_LIMIT) return false;
  for (int i = 0; i < description.count; ++i) {
    const int width = width_of(description.fields[i]);
    if (width == 0 || width > FORM_WIDTH_LIMIT) return false;
  }
  form.description = &description;
  return true;
}

void form_draw(Form& form) {
  if (form.description == nullptr) return;
  const FormDescription& d = *form.description;
  for (int i = 0; i < d.count; ++i) {
    const FormField& field = d.fields[i];
    const int width = width_of(field);
    FormFieldText& t = form.text[i];
    int length = 0;
    while (length < width && field.buffer[length] != 0) ++length;
    std::memcpy(t.drawn, field.buffer, length);
    std::memset(t.drawn + length, ' ', width - length);
    t.drawn[width] = 0;
    // shown starts equal to drawn, which discards anything typed in an earlier run.
    std::memcpy(t.shown, t.drawn, width + 1);
    if (field.prompt != nullptr && field.prompt[0] != 0)
      win_print_in(form.window, field.prompt_row, field.prompt_column, d.prompt_attribute, field.prompt);
    draw_field(form, i, false);
  }
}

void form_set_key_hook(Form& form, uint16_t (*hook)()) { form.key_hook = hook; }
void form_set_exit_key(Form& form, uint16_t* exit_key) { form.exit_key = exit_key; }

int16_t form_run(Form& form, int16_t start_tag) {
  if (form.description == nullptr) return FORM_ABANDONED;
  const FormDescription& d = *form.description;
  int start = 0;
  // If several fields carry start_tag, the last of them wins. With no match the form starts at
  // field 0.
  for (int i = 0; i < d.count; ++i)
    if (d.fields[i].tag == start_tag) start = i;
  Editing e{start, 0, true, false};
  enter_field(form, e, start);
  for (;;) {
    place_cursor(form, e);
    const uint16_t key = form.key_hook != nullptr ? form.key_hook() : ui_read_key();
    int16_t result = 0;
    if (!handle_key(form, e, key, result)) continue;
    // The current field is left, and its on_leave runs, before the buffers are written back or
    // restored.
    leave_field(form, e);
    if (result == FORM_ACCEPTED) {
      copy_back(form);
    } else {
      // On abandon every field's shown text is restored from drawn and redrawn, so the screen
      // matches the unchanged buffers.
      for (int i = 0; i < d.count; ++i) std::memcpy(form.text[i].shown, form.text[i].drawn, sizeof form.text[i].shown);
      for (int i = 0; i < d.count; ++i) draw_field(form, i, false);
    }
    // The ending key is stored only while the caller's variable still holds FORM_NO_KEY, so a key
    // already recorded is kept.
    if (form.exit_key != nullptr && *form.exit_key == FORM_NO_KEY)
      *form.exit_key = key;
    return result;
  }
}

// Clears every field, including the description pointer, so later form_draw and form_run calls do
// nothing or return -1.
void form_free(Form& form) { form = Form{}; }
