// The answers file: good files give the bytes the tables give for the same
// answers; each kind of bad file ends with exit code 2, one line naming the
// line, the name and what is allowed, and no file written.
#include "installer/answers_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "console/headless/headless_console.h"
#include "console/headless/headless_lines.h"
#include "console/public/line_console.h"
#include "installer/program_frame.h"
#include "tests/support/file_helpers.h"
#include "tests/support/installer_script.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// Each test gives answers to Run_Answers_File through the headless line streams, then checks the
// exit code, both outputs and VN.CFG. Config_From_Tables supplies the reference: the same answers
// as keys through the full-screen tables. VN.CFG is named without a folder, so the tests depend on
// the current folder.
class AnswersFileTest : public testing::Test {
 protected:
  // The answers typed into the four tables, each over the starting answer.
  static std::string Config_From_Tables(const PassRec& a) {
    // An older VN.CFG goes first, so that the text returned can only come from this run.
    fs::remove("VN.CFG");
    Headless_Start();
    Script_Pass(a);
    const HeadlessEndRec end = Headless_Run([] { Run_Installer(); });
    EXPECT_EQ(end.ExitCode, 0);
    return Read_Config();
  }

  // Starts the console and the line streams afresh, so cases in a loop do not see each other's
  // output. VN.CFG is left as it was: the caller has to remove or prepare it.
  static HeadlessEndRec Run_File(std::string_view content) {
    Headless_Start();
    Headless_Lines_Start("");
    Headless_Lines_File("answers.txt", content);
    return Headless_Run([] { Run_Answers_File("answers.txt"); });
  }

  ScratchFolderRec Scratch{"vn-answers"};
};

TEST_F(AnswersFileTest, GoodFilesWriteWhatTheTablesWrite) {
  // Answers is filled by position: mod path, wave path, width, length, sort, order. Members left
  // out keep PassRec's starting answers, which the file run must also use for names it does not
  // give.
  struct Case {
    const char* Name;
    PassRec Answers;
    std::string File;
  };
  // The "S everywhere" file gives the names in reverse and ends without an LF, so neither may
  // matter. In the last case "#" and 254 dashes make 255 characters, and "mod = D:\MODS" is 13,
  // with 242 blanks again 255; the CR before the LF must not count, or that line would be refused
  // as 256.
  const Case cases[] = {
      {"starting answers", {"D:\\MODS", "D:\\WAVE"}, "mod = D:\\MODS\nwave = D:\\WAVE\n"},
      {"every answer, lower case, comments, blank lines, CR LF",
       {"d:\\mods", "c:\\sb", "n", "n", "2", "d"},
       "# VANTORI\r\n\r\nmod=d:\\mods\r\n  wave =\tc:\\sb  \r\n   # display\r\nwidth = n\r\n"
       "length = n\r\nsort = 2\r\norder = d\r\n"},
      {"S everywhere",
       {"D:\\MODS", "D:\\WAVE", "S", "S", "S", "S"},
       "order = S\nsort = S\nlength = S\nwidth = S\nwave = D:\\WAVE\nmod = D:\\MODS"},
      {"blanks in a path and trailing backslashes",
       {"D:\\ MY MODS\\\\", "D:\\WAVE\\"},
       "mod = D:\\ MY MODS\\\\\nwave = D:\\WAVE\\\n"},
      {"a path of backslashes only", {"\\\\\\", "D:\\WAVE"}, "mod = \\\\\\\nwave = D:\\WAVE\n"},
      {"30 positions",
       {std::string(30, 'M'), std::string(30, 'w')},
       "mod = MMMMMMMMMMMMMMMMMMMMMMMMMMMMMM\nwave = wwwwwwwwwwwwwwwwwwwwwwwwwwwwww\n"},
      {"an empty letter answer keeps the starting one",
       {"D:\\MODS", "D:\\WAVE"},
       "mod = D:\\MODS\nwave = D:\\WAVE\nwidth =\nsort =  \n"},
      {"a UTF-8 byte-order mark at the start, as Windows editors write",
       {"D:\\MODS", "D:\\WAVE", "n"},
       "\xEF\xBB\xBFmod = D:\\MODS\r\nwave = D:\\WAVE\r\nwidth = n\r\n"},
      {"lines of 255 characters, with LF and with CR LF",
       {"D:\\MODS", "D:\\WAVE"},
       "#" + std::string(254, '-') + "\nmod = D:\\MODS" + std::string(242, ' ') +
           "\r\nwave = D:\\WAVE\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string fromTables = Config_From_Tables(c.Answers);
    // Two runs that both wrote nothing could compare equal, so an empty reference stops the test
    // here.
    ASSERT_FALSE(fromTables.empty());
    // The tables' VN.CFG has to go before the file run; left there, it would match even if
    // Run_Answers_File wrote nothing.
    fs::remove("VN.CFG");
    const HeadlessEndRec end = Run_File(c.File);
    EXPECT_TRUE(end.Ended);
    EXPECT_EQ(end.ExitCode, 0);
    EXPECT_EQ(Read_Config(), fromTables);
    EXPECT_EQ(Headless_Lines_Errors(), "");
  }
}

TEST_F(AnswersFileTest, SixSummaryLines) {
  Run_File("mod = d:\\mods\nwave = d:\\wave\\\nwidth = n\nsort = 3\norder = d\n");
  EXPECT_EQ(Headless_Lines_Output(),
            "Path to MOD files:       D:\\MODS\n"
            "Path to Wavecruiser:     D:\\WAVE\n"
            "Initial display width:   NORMAL\n"
            "Initial display length:  ZOOMED\n"
            "Initial sort method:     EXTENSION ORDER\n"
            "Initial sort order:      DESCENDING\n");
}

// The first fault ends the run: "MOD = D:\MODS" also lacks both paths, yet only the unknown name
// is reported. All of standard error is compared, so a second complaint would fail the case.
TEST_F(AnswersFileTest, BadFilesWriteNothing) {
  struct Case {
    const char* Name;
    std::string File;
    const char* Message;
  };
  const std::string paths = "mod = D:\\MODS\nwave = D:\\WAVE\n";
  const Case cases[] = {
      {"unknown name", paths + "colour = blue\n",
       "answers.txt, line 3: colour: unknown name; allowed: mod, wave, width, length, sort, "
       "order"},
      {"a name in capitals", "MOD = D:\\MODS\n",
       "answers.txt, line 1: MOD: unknown name; allowed: mod, wave, width, length, sort, order"},
      {"a letter the field refuses", paths + "# x\nwidth = x\n",
       "answers.txt, line 4: width: \"x\" is refused; allowed: one of N, S, W, n or w"},
      {"a lower-case letter the field does not list", paths + "order = s\n",
       "answers.txt, line 3: order: \"s\" is refused; allowed: one of A, D, S, a or d"},
      {"a sort method out of range", paths + "sort = 6\n",
       "answers.txt, line 3: sort: \"6\" is refused; allowed: one of 1, 2, 3, 4, 5 or S"},
      {"two letters", paths + "length = NZ\n",
       "answers.txt, line 3: length: \"NZ\" is too long; allowed: one of N, S, Z, n or z"},
      {"a word for a letter", paths + "width = wide\n",
       "answers.txt, line 3: width: \"wide\" is refused at \"i\"; allowed: one of N, S, W, n or "
       "w"},
      {"a path over 30 positions", "mod = " + std::string(31, 'A') + "\nwave = D:\\WAVE\n",
       "answers.txt, line 1: mod: \"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\" is too long; allowed: up to "
       "30 characters (blanks are left out)"},
      {"a path beyond ASCII", "mod = D:\\M\xc3\x9cSIK\nwave = D:\\WAVE\n",
       "answers.txt, line 1: mod: \"D:\\M\xc3\x9cSIK\" is refused: \"\xc3\x9c\" is not taken there "
       "(nothing beyond ASCII is); allowed: up to 30 characters (blanks are left out)"},
      {"a letter beyond ASCII, and not UTF-8", "mod = A\nwave = B\nwidth = \xe9\n",
       "answers.txt, line 3: width: \"\\xe9\" is refused: \"\\xe9\" is not taken there (nothing "
       "beyond ASCII is); allowed: one of N, S, W, n or w"},
      {"a C1 control (CSI) in a value",
       "mod = D:\\\xc2\x9b"
       "2JMODS\nwave = B\n",
       "answers.txt, line 1: mod: \"D:\\\\xc2\\x9b2JMODS\" is refused: \"\\xc2\\x9b\" is not taken "
       "there (nothing beyond ASCII is); allowed: up to 30 characters (blanks are left out)"},
      {"a C1 control as one byte in a name",
       "\x9b"
       "2Jmod = A\n",
       "answers.txt, line 1: \\x9b2Jmod: unknown name; allowed: mod, wave, width, length, sort, "
       "order"},
      {"a C1 control in a line that is not name = value",
       "\xc2\x9d"
       "0;x\xc2\x9c\n",
       "answers.txt, line 1: \"\\xc2\\x9d0;x\\xc2\\x9c\" is not name = value; allowed: name = "
       "value, with a name of mod, wave, width, length, sort, order"},
      {"a missing path", "mod = D:\\MODS\nwidth = N\n",
       "answers.txt, line 3: wave: missing (end of file); allowed: up to 30 characters (blanks "
       "are left out)"},
      {"an empty file", "",
       "answers.txt, line 1: mod: missing (end of file); allowed: up to 30 characters (blanks "
       "are left out)"},
      {"an empty path", "mod = D:\\MODS\nwave =   \n",
       "answers.txt, line 2: wave: empty; allowed: up to 30 characters (blanks are left out)"},
      {"a line that is not name = value", paths + "width N\n",
       "answers.txt, line 3: \"width N\" is not name = value; allowed: name = value, with a name "
       "of mod, wave, width, length, sort, order"},
      {"no name", paths + "= N\n",
       "answers.txt, line 3: \"= N\" is not name = value; allowed: name = value, with a name of "
       "mod, wave, width, length, sort, order"},
      {"a name given twice", paths + "width = N\nwidth = W\n",
       "answers.txt, line 4: width: given a second time; allowed: each name once"},
      {"not text", paths + std::string("width = N\0\n", 11),
       "answers.txt, line 3: not a line of text (a control character or byte 0); allowed: lines "
       "of text, name = value"},
      {"a control character", std::string("mod = D:\\\x1b[2JMODS\n") + "wave = D:\\WAVE\n",
       "answers.txt, line 1: not a line of text (a control character or byte 0); allowed: lines "
       "of text, name = value"},
      {"a DEL byte",
       "mod = D:\\MO\x7f"
       "DS\nwave = B\n",
       "answers.txt, line 1: not a line of text (a control character or byte 0); allowed: lines "
       "of text, name = value"},
      {"a line too long", paths + "# " + std::string(300, 'x') + "\n",
       "answers.txt, line 3: longer than 255 characters; allowed: name = value"},
      {"a line of 256 characters", paths + "#" + std::string(255, 'x') + "\n",
       "answers.txt, line 3: longer than 255 characters; allowed: name = value"},
      {"a line of 255 characters and a CR that no LF follows",
       paths + "#" + std::string(254, 'x') + "\r\r\n",
       "answers.txt, line 3: longer than 255 characters; allowed: name = value"},
      {"a byte-order mark that is not at the start", paths + "\xEF\xBB\xBFwidth = N\n",
       "answers.txt, line 3: \\xef\\xbb\\xbfwidth: unknown name; allowed: mod, wave, width, "
       "length, "
       "sort, order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // An older VN.CFG is put in place, so the test notices a file removed, emptied or rewritten,
    // not just one newly made.
    Write_File("VN.CFG", "old\r\nfile");
    const HeadlessEndRec end = Run_File(c.File);
    EXPECT_TRUE(end.Ended);
    EXPECT_EQ(end.ExitCode, 2);
    const std::string errors = Headless_Lines_Errors();
    EXPECT_EQ(errors, "vninstall: " + std::string(c.Message) + "\n");
    // The summary may not appear, even in part, before the whole file has been accepted.
    EXPECT_EQ(Headless_Lines_Output(), "");
    EXPECT_EQ(Read_Config(), "old\r\nfile");
  }
}

// The name is never given to Headless_Lines_File, so opening it fails. No line has been read, so
// the message carries the system's reason and no line number.
TEST_F(AnswersFileTest, AFileThatCannotBeRead) {
  Headless_Start();
  Headless_Lines_Start("");
  const HeadlessEndRec end = Headless_Run([] { Run_Answers_File("nowhere.txt"); });
  EXPECT_EQ(end.ExitCode, 2);
  EXPECT_EQ(Headless_Lines_Errors(),
            "vninstall: cannot read the answers file nowhere.txt: No such file or directory\n");
  EXPECT_FALSE(fs::exists("VN.CFG"));
}

// A read that fails is no end of the file: the lines after it are unknown
// (here "width = N"), so nothing is written and the reason is named.
TEST_F(AnswersFileTest, AReadErrorIsNoEndOfTheFile) {
  struct Case {
    const char* Name;
    const char* Source;
    std::size_t FailAfter;
    const char* Message;
  };
  const std::string file = "mod = D:\\MODS\nwave = D:\\WAVE\nwidth = N\n";
  const std::size_t lineThree = file.find("width");
  const Case cases[] = {
      {"after line 2", "answers.txt", lineThree,
       "answers.txt, line 3: cannot be read (Input/output error)"},
      {"inside line 3", "answers.txt", lineThree + 5,
       "answers.txt, line 3: cannot be read (Input/output error)"},
      {"at once", "answers.txt", 0, "answers.txt, line 1: cannot be read (Input/output error)"},
      {"standard input", "-", lineThree,
       "standard input, line 3: cannot be read (Input/output error)"},
  };
  // Static, because the lambda handed to Headless_Run captures nothing and could not use a local
  // variable of the loop.
  static const char* source;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Write_File("VN.CFG", "old");
    Headless_Start();
    // The same text stands on standard input and in answers.txt, so one setup serves both kinds of
    // source.
    Headless_Lines_Start(file);
    Headless_Lines_File("answers.txt", file);
    Headless_Lines_Fail_After(c.FailAfter, EIO);
    source = c.Source;
    const HeadlessEndRec end = Headless_Run([] { Run_Answers_File(source); });
    EXPECT_EQ(end.ExitCode, 2);
    EXPECT_EQ(Headless_Lines_Errors(), "vninstall: " + std::string(c.Message) + "\n");
    EXPECT_EQ(Headless_Lines_Output(), "");
    EXPECT_EQ(Read_Config(), "old");
  }
}

// A device that never ends a line (/dev/zero) is read only to the limit.
TEST_F(AnswersFileTest, InputThatNeverEndsALineIsReadOnlyToTheLimit) {
  struct Case {
    char Byte;
    const char* Message;
  };
  const Case cases[] = {
      {'\0',
       "answers.txt, line 1: not a line of text (a control character or byte 0); allowed: lines "
       "of text, name = value"},
      {'#', "answers.txt, line 1: longer than 255 characters; allowed: name = value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    const HeadlessEndRec end = Run_File(std::string(1 << 20, c.Byte));
    EXPECT_EQ(end.ExitCode, 2);
    EXPECT_EQ(Headless_Lines_Errors(), "vninstall: " + std::string(c.Message) + "\n");
    // One byte past MaxInputLine is enough to know that the line is too long, out of a megabyte on
    // offer. The count is the same for byte 0, so a bad byte does not cut the reading short.
    EXPECT_EQ(Headless_Lines_Bytes_Read(), MaxInputLine + 1);
    EXPECT_FALSE(fs::exists("VN.CFG"));
  }
}

// Lines that never end (`yes '#'`, `yes ''`) are no
// answers file either: read to 10,000 lines and no further; up to that they
// are taken.
TEST_F(AnswersFileTest, InputThatNeverEndsIsReadOnlyTo10000Lines) {
  auto repeat = [](const std::string& line, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += line;
    return text;
  };
  const std::string paths = "mod = A\nwave = B\n";
  for (const std::string& line : {std::string("#\n"), std::string("\n")}) {
    SCOPED_TRACE(line);
    // Each line is valid and both paths are present, so only the number of lines can refuse this
    // input.
    const HeadlessEndRec end = Run_File(paths + repeat(line, 20000));
    EXPECT_EQ(end.ExitCode, 2);
    EXPECT_EQ(Headless_Lines_Errors(),
              "vninstall: answers.txt, line 10001: the input goes on past 10000 lines: not an "
              "answers file\n");
    EXPECT_EQ(Headless_Lines_Bytes_Read(), paths.size() + (10000 - 2) * line.size() + line.size());
    EXPECT_FALSE(fs::exists("VN.CFG"));
  }
  // Two and 9,998 lines make exactly 10,000, the highest number still taken.
  EXPECT_EQ(Run_File(paths + repeat("#\n", 9998)).ExitCode, 0);
}

// Names the file as it is, but no byte of it that the terminal would take
// for a sequence.
TEST_F(AnswersFileTest, FileNamesAreShownSafely) {
  // Static for the lambda that captures nothing. The literal is split after \x9b, or the 2 would
  // be read as a further hex digit.
  static const char* const name =
      "\x1b]0;owned\x07\xc2\x9b"
      "2J.txt";
  // Each control byte becomes \x and two hex digits, both bytes of the C1 control included, while
  // printable characters such as "]0;owned" stay.
  const char* const shown = "\\x1b]0;owned\\x07\\xc2\\x9b2J.txt";
  Headless_Start();
  Headless_Lines_Start("");
  HeadlessEndRec end = Headless_Run([] { Run_Answers_File(name); });
  EXPECT_EQ(end.ExitCode, 2);
  EXPECT_EQ(Headless_Lines_Errors(), "vninstall: cannot read the answers file " +
                                         std::string(shown) + ": No such file or directory\n");
  Headless_Start();
  Headless_Lines_Start("");
  Headless_Lines_File(name, "wave = B\n");
  end = Headless_Run([] { Run_Answers_File(name); });
  EXPECT_EQ(end.ExitCode, 2);
  EXPECT_EQ(Headless_Lines_Errors(),
            "vninstall: " + std::string(shown) +
                ", line 2: mod: missing (end of file); allowed: up to 30 characters (blanks are "
                "left out)\n");
}

// The name "-" stands for standard input, and the message says so in place of a file name. Both
// widths are good by themselves; the second is refused for its repeated name.
TEST_F(AnswersFileTest, StandardInput) {
  Headless_Start();
  Headless_Lines_Start("mod = D:\\MODS\nwave = D:\\WAVE\nwidth = W\nwidth = N\n");
  const HeadlessEndRec end = Headless_Run([] { Run_Answers_File("-"); });
  EXPECT_EQ(end.ExitCode, 2);
  EXPECT_EQ(Headless_Lines_Errors(),
            "vninstall: standard input, line 4: width: given a second time; allowed: each name "
            "once\n");
}

// A failed write ends with the file layer's error number, as with the tables.
TEST_F(AnswersFileTest, WriteFailureKeepsItsErrorNumber) {
  Write_File("VN.CFG", "old");
  Headless_Start();
  Headless_Lines_Start("");
  Headless_Lines_File("answers.txt", "mod = D:\\MODS\nwave = D:\\WAVE\n");
  Headless_Fail_File(FileStep::Create, EACCES);
  const HeadlessEndRec end = Headless_Run([] { Run_Answers_File("answers.txt"); });
  // EACCES comes out as error 5, which is also the exit code, so a failed write can be told from
  // the 2 of a bad answers file.
  EXPECT_EQ(end.ExitCode, 5);
  // rfind with position 0 tests the beginning only; what follows "at " is left out of the
  // comparison.
  EXPECT_EQ(Headless_Stdout().rfind("Runtime error 005 at ", 0), 0u) << Headless_Stdout();
  // The summary goes first (where it cannot be written, nothing is); the
  // report of the failure follows it.
  EXPECT_EQ(Headless_Lines_Output().rfind("Path to MOD files:       D:\\MODS\n", 0), 0u);
  EXPECT_EQ(Read_Config(), "old");
}

// Standard output that cannot be written (a full disk, a broken device) at
// any line of the summary: the reason on standard error, exit code 74, and
// nothing written, so that the exit code tells whether VN.CFG is new.
TEST_F(AnswersFileTest, ASummaryThatCannotBeWrittenWritesNothing) {
  // The number of writes let through before the failure: with five of the six summary lines out,
  // even the last one can still stop VN.CFG from being written.
  for (const std::size_t writes : {0u, 1u, 5u}) {
    Write_File("VN.CFG", "old");
    Headless_Start();
    Headless_Lines_Start("");
    Headless_Lines_File("answers.txt", "mod = D:\\MODS\nwave = D:\\WAVE\n");
    Headless_Lines_Fail_Output_After(writes, ENOSPC);
    const HeadlessEndRec end = Headless_Run([] { Run_Answers_File("answers.txt"); });
    EXPECT_EQ(end.ExitCode, 74) << writes;
    EXPECT_EQ(Headless_Lines_Errors(),
              "vninstall: cannot write to standard output: No space left on device; "
              "nothing written\n")
        << writes;
    EXPECT_EQ(Read_Config(), "old") << writes;
  }
}

}  // namespace
