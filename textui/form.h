#pragma once
// The entry form: fields at fixed places inside the current window, each
// editing a zero-terminated text buffer through a picture that fixes its
// width and the characters it takes ('*' any printable character, blank
// included; '#' a digit).
//
// Keys: Tab, Down and Enter go to the next field, Shift+Tab and Up to the
// previous one (wrapping at both ends; Enter on the last field accepts the
// form unless the form asks for it to wrap); Ctrl+Home and Ctrl+End go to
// the first and the last field; Left, Right, Home and End move within the
// field, Backspace and Delete remove a character, Insert switches between
// overtyping and inserting. The first character typed into a field before
// any other key replaces the field's whole text. Ctrl+Enter accepts the
// form; Esc, while the Esc switch is on, abandons it.
#include <cstdint>

enum FieldCase : uint8_t { FIELD_AS_TYPED, FIELD_UPPER_CASE };

struct FormField {
  const char* prompt;  // drawn at (prompt_row, prompt_column); "" for none
  int16_t prompt_row, prompt_column;
  int16_t row, column;  // where the field is drawn
  char* buffer;         // zero-terminated text; at least picture width + 1 bytes
  const char* picture;
  FieldCase letter_case;
  void (*on_enter)();  // the field has become the current one; may be null
  void (*on_leave)();  // the field is being left; may be null
  int16_t tag;
};

struct FormDescription {
  const FormField* fields;
  int16_t count;
  uint8_t prompt_attribute, field_attribute, current_attribute;
  bool enter_wraps;  // Enter on the last field goes on to the first
};

constexpr int FORM_FIELD_LIMIT = 48;
constexpr int FORM_WIDTH_LIMIT = 78;
constexpr uint16_t FORM_NO_KEY = 0;

struct FormFieldText {
  char shown[FORM_WIDTH_LIMIT + 1];  // what the field shows, picture width long
  char drawn[FORM_WIDTH_LIMIT + 1];  // what form_draw put there from the buffer
};

struct Form {
  const FormDescription* description;
  int16_t window;
  uint16_t (*key_hook)();
  uint16_t* exit_key;
  FormFieldText text[FORM_FIELD_LIMIT];
};

// Binds the form to the current window. False with no window open, too many
// fields, or a picture that is empty or too wide.
bool form_define(Form& form, const FormDescription& description);

// Draws every prompt and every field from its buffer (as far as the picture
// width reaches, padded with blanks); forgets what was typed.
void form_draw(Form& form);

// Where the form reads its keys (null: the toolkit's reader), and the
// variable that receives the key that ended it: the form stores its ending
// key there only while the variable still holds FORM_NO_KEY.
void form_set_key_hook(Form& form, uint16_t (*hook)());
void form_set_exit_key(Form& form, uint16_t* exit_key);

// Runs the form from the field with start_tag (the first field when no field
// has it). Accepted: every changed field is copied back as its text padded
// with blanks to the picture width and a zero byte, the bytes behind that
// kept, and the result is positive. Abandoned: the fields show their buffers
// again, no buffer changes, and the result is -1. A form that is not defined
// returns -1 at once.
int16_t form_run(Form& form, int16_t start_tag);

void form_free(Form& form);
