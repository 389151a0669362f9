/*
 * Checks the code field's mask without any widget, by replaying edits on a small model of a text
 * box and comparing the text and cursor it ends with. Every edit goes through the same path: the
 * model builds the raw text, hands it to the mask and takes corrections until the mask has none.
 * The rules for the first focus and for what a submit sends are tested on CodeMask directly.
 */
#include "app/screens/entry/code_mask.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace zelk::screens {
namespace {

// The field as a text box sees it: edits land at the cursor, then the mask runs on the new
// value (and again on what it set), as the widget's change listener does.
class Field {
 public:
  // Only the first gain of focus yields a value; later calls leave text and cursor alone.
  void focus(bool has = true) {
    if (auto v = _mask.onFocusChanged(has)) {
      _set(*v);
    }
  }
  // Runs the mask after each character, as a keyboard would, so a correction in the middle moves
  // the cursor for the characters that follow. paste runs it once on the whole insertion.
  void type(const QString& s) {
    for (const QChar c : s) {
      _edit(value.text.left(value.cursor) + c + value.text.mid(value.cursor), value.cursor + 1);
    }
  }
  void paste(const QString& s) {
    _edit(value.text.left(value.cursor) + s + value.text.mid(value.cursor), value.cursor + static_cast<int>(s.size()));
  }
  // Removes one character per round from wherever the mask left the cursor, and stops early at
  // position 0.
  void backspace(int times = 1) {
    for (int i = 0; i < times && value.cursor > 0; ++i) {
      _edit(value.text.left(value.cursor - 1) + value.text.mid(value.cursor), value.cursor - 1);
    }
  }
  // Passes the unchanged text on with a new cursor, so the mask can still move it out of the
  // prefix.
  void moveCursor(int to) { _edit(value.text, to); }

  CodeFieldValue value;
  int passes = 0;

 private:
  void _edit(const QString& text, int cursor) { _set({text, cursor}); }
  void _set(CodeFieldValue v) {
    value = std::move(v);
    // Setting the text notifies the listener again; that pass must find nothing to do.
    for (int guard = 0; guard < 3; ++guard) {
      ++passes;
      auto next = _mask.onValueChanged(value);
      if (!next) {
        return;
      }
      // Usually the second round ends the loop, since text in the mask's form formats to itself. A
      // third correction in a row means two rules undo each other.
      value = *next;
    }
    ADD_FAILURE() << "the mask did not settle on " << value.text.toStdString();
  }

  CodeMask _mask;
};

TEST(CodeMaskTest, EditsTable) {
  struct Case {
    const char* name;
    std::function<void(Field&)> steps;
    const char* text;
    int cursor;
  };
  const std::vector<Case> cases = {
      {"focus shows the prefix", [](Field& f) { f.focus(); }, "ZELK-", 5},
      {"a second focus and a blur change nothing",
       [](Field& f) {
         f.focus();
         f.type("ab");
         f.focus(false);
         f.focus();
       },
       "ZELK-AB", 7},
      {"fourteen lower-case characters keep twelve in three groups",
       [](Field& f) {
         f.focus();
         // At the 13th character the text is cut back to twelve, so the 5 and the 6 vanish and the
         // cursor stays at the end, 19.
         f.type("abcd1234efgh56");
       },
       "ZELK-ABCD-1234-EFGH", 19},
      {"a pasted full code with its own prefix and dashes shows once",
       [](Field& f) {
         f.focus();
         f.paste("zelk-ab12-cd34-ef56");
       },
       "ZELK-AB12-CD34-EF56", 19},
      {"a code that itself starts with the prefix word loses it",
       [](Field& f) {
         f.focus();
         // The field then holds ZELK-ZELKZELK9. Its own prefix and both pasted words are stripped,
         // leaving the 9.
         f.paste("ZELKZELK9");
       },
       "ZELK-9", 6},
      {"Cyrillic, accents, spaces and punctuation vanish",
       [](Field& f) {
         f.focus();
         f.type(QString::fromUtf8("aбв é,.!? _x"));
       },
       "ZELK-AX", 7},
      {"deleting into the prefix restores it",
       [](Field& f) {
         f.focus();
         f.type("ab");
         // Two presses remove the letters; the other two each bite into the prefix and get it
         // back.
         f.backspace(4);
       },
       "ZELK-", 5},
      {"deleting a dash puts it back and moves the cursor to the end",
       [](Field& f) {
         f.focus();
         f.type("abcdef");
         f.moveCursor(10);
         // The cursor at 10 is just behind the dash. Without it the text is ZELK-ABCDEF, which is
         // regrouped, and a changed text sends the cursor to its end.
         f.backspace();
       },
       "ZELK-ABCD-EF", 12},
      {"typing mid-code regroups and moves the cursor to the end",
       [](Field& f) {
         f.focus();
         f.type("abcdef");
         f.moveCursor(6);
         f.type("x");
       },
       "ZELK-AXBC-DEF", 13},
      {"typing inside the last group leaves the cursor after the character",
       [](Field& f) {
         f.focus();
         f.type("abcdef");
         f.moveCursor(11);
         // The result is in form as it stands, so the mask leaves the cursor at 12. A lower-case x
         // would be rewritten and send it to 13.
         f.type("X");  // the keyboard capitalises what is typed
       },
       "ZELK-ABCD-EXF", 12},
      {"moving only the cursor changes nothing",
       [](Field& f) {
         f.focus();
         f.type("abcdef");
         f.moveCursor(7);
       },
       "ZELK-ABCD-EF", 7},
      {"a cursor placed inside the prefix goes past it: what is typed there starts the code",
       [](Field& f) {
         f.focus();
         f.type("ab");
         // The mask moves the cursor to 5 before the letter comes. Typed at 2 it would give
         // ZECLK-AB, which no longer starts with the prefix word and would become ZELK-ZECL-KAB.
         f.moveCursor(2);
         f.type("C");  // the keyboard capitalises what is typed
       },
       "ZELK-CAB", 6},
      {"lower case typed into the last group is upper-cased, cursor to the end",
       [](Field& f) {
         f.focus();
         f.type("ABCDE");
         f.moveCursor(10);
         f.type("z");
       },
       "ZELK-ABCD-ZE", 12},
  };
  for (const auto& c : cases) {
    // A new field per case, so each starts with a mask that has not shown its prefix.
    Field field;
    c.steps(field);
    EXPECT_EQ(field.value.text, QString::fromUtf8(c.text)) << c.name;
    EXPECT_EQ(field.value.cursor, c.cursor) << c.name;
  }
}

TEST(CodeMaskTest, BeforeTheFirstFocusNothingIsInserted) {
  CodeMask mask;
  EXPECT_FALSE(mask.prefixShown());
  // Losing the focus first must not use up the one insertion, which the next gain still delivers.
  EXPECT_FALSE(mask.onFocusChanged(false).has_value());
  EXPECT_FALSE(mask.prefixShown());
  ASSERT_TRUE(mask.onFocusChanged(true).has_value());
  EXPECT_TRUE(mask.prefixShown());
  EXPECT_FALSE(mask.onFocusChanged(true).has_value());
}

TEST(CodeMaskTest, SubmissionRules) {
  struct Case {
    const char* text;
    std::optional<QString> sent;
  };
  // Spaces are trimmed before the comparison with the prefix. Length is not judged: two characters
  // go out just like twelve.
  const Case cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"ZELK-", std::nullopt},
      {" ZELK- ", std::nullopt},
      {"ZELK-AB", QStringLiteral("ZELK-AB")},
      {"ZELK-ABCD-12", QStringLiteral("ZELK-ABCD-12")},
      {"ZELK-ABCD-1234-EFGH", QStringLiteral("ZELK-ABCD-1234-EFGH")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CodeMask::submission(QString::fromUtf8(c.text)), c.sent) << c.text;
  }
}

}  // namespace
}  // namespace zelk::screens
