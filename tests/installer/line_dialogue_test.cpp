// The line dialogue on the headless stand-in: questions with their current
// answers, refused answers, the repeat on "N", the end of the input; and the
// command line that chooses the way in.
#include "installer/line_dialogue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "console/headless/headless_console.h"
#include "console/headless/headless_lines.h"
#include "installer/command_line.h"
#include "tests/support/file_helpers.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// Feeds whole answer texts to the line dialogue and checks what it leaves behind: exit code,
// standard output, standard error, bytes read and the VN.CFG file. The headless console is shared
// global state, so a run has a fixed order: Headless_Start, Headless_Lines_Start with the input,
// an injected failure if wanted, then Headless_Run, and after that the output and error texts.
// VN.CFG is named without a folder and lives in the scratch folder, where the cases of one test
// follow one another. The last test needs no console; it checks how an argument list becomes a way
// in.
class LineDialogueTest : public testing::Test {
 protected:
  // Starts the console afresh on each call, so a loop can run case after case without the earlier
  // output being counted. A test that injects a failure has to spell out these steps itself,
  // because the failure is set between the start and the run.
  static HeadlessEndRec Run(std::string_view input) {
    Headless_Start();
    Headless_Lines_Start(input);
    return Headless_Run([] { Run_Line_Installer(); });
  }

  // Built anew for each test but not for each case of a loop, which is why the loops remove or
  // overwrite VN.CFG before every run.
  ScratchFolderRec Scratch{"vn-lines"};
};

// The search goes on one position after each match, so overlapping matches count too: "aa" is
// found twice in "aaa". The questions searched for here cannot overlap themselves.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

TEST_F(LineDialogueTest, AWholePass) {
  // Seven answers, in order: both paths, N for the width, Enter to keep Z, 2 for the sort, d for
  // the order and Enter to keep Y. Lower case is raised, and the trailing backslash of the second
  // path is dropped.
  const HeadlessEndRec end = Run("d:\\mods\nd:\\wave\\\nn\n\n2\nd\n\n");
  EXPECT_EQ(end.ExitCode, 0);
  // The Wavecruiser path comes first in the file although it is asked second. The digits are width
  // (N 0, W 1), length (N 0, Z 1), sort method (1 to 5) and order (A 0, D 1), so N, Z, 2, D give
  // 0121 and the starting answers give 1140.
  EXPECT_EQ(Read_Config(), "D:\\WAVE\r\nD:\\MODS\r\n0121\r\n");
  // The answers are not echoed into this output, so the text after a question follows its "] " on
  // the same line.
  const std::string expected =
      "VANTORI INSTALLATION\n"
      "by: Farrowdale\n"
      "\n"
      "Enter the path to your MOD files and the Wavecruiser program in the areas.\n"
      "For example:     Path to MOD files  : C:\\SB\\MOD\n"
      "                 Path to Wavecruiser: C:\\SB\n"
      "Note: Do not include the \"\\\" or Wavecruiser's program file name.\n"
      "Path to MOD files  : [] "
      "Path to Wavecruiser: [] "
      "\n"
      "Enter the letter that represents your choice in both input fields.\n"
      "- The first field is used for selecting the initial width of the directory\n"
      "  display. \"N\" = a 1 column listing. \"W\" = a 5 column listing.\n"
      "- The second field is used for selecting the initial length of the directory\n"
      "  display. \"N\" = a partial screen listing. \"Z\" = a full screen listing.\n"
      "Set default directory display to (N)ormal or (W)ide? [W] "
      "Set default directory display to (N)ormal or (Z)oomed? [Z] "
      "\n"
      "Enter the letter that represents your choice in both input fields.\n"
      "- The first field selects the initial sorting method of the directory\n"
      "  display. \"1\" = Date/Time sort  \"2\" = DOS order  \"3\" = Extension sort\n"
      "           \"4\" = Name sort       \"5\" = Size sort\n"
      "- The second field selects the initial sorting order of the directory\n"
      "  display. \"A\" sorts in ascending order. \"D\" sorts in descending order.\n"
      "Initial method for sorting the directory display (1-5) [4] "
      "Sort in (A)scending or (D)escending order? [A] "
      "\n"
      "Path to MOD files:       D:\\MODS\n"
      "Path to Wavecruiser:     D:\\WAVE\n"
      "Initial display width:   NORMAL\n"
      "Initial display length:  ZOOMED\n"
      "Initial sort method:     DOS ORDER\n"
      "Initial sort order:      DESCENDING\n"
      "Are the current settings correct (Y/N)? [Y] "
      "\n"
      "A configuration file has successfully been created.\n"
      "Run \"VN.EXE\" to enter VANTORI.\n";
  EXPECT_EQ(Headless_Lines_Output(), expected);
  EXPECT_EQ(Headless_Lines_Errors(), "");
}

TEST_F(LineDialogueTest, RefusedAnswersAreAskedAgain) {
  struct Case {
    const char* Name;
    std::string Input;
    const char* Refusal;  // the line after the refused answer
    // Holds the bracketed current answer as well, which shows that a refused answer did not
    // replace it.
    const char* Asked;    // the question asked again
    const char* Config;
  };
  // Each input holds one refused line, and the rest completes the dialogue. In "unlisted lower
  // case" s is refused but S is taken and stored as 1, giving 1141. The 255-character path is the
  // longest line that still gets a refusal; one character more ends the dialogue. The C1 literal
  // is split before "2J" because the hex escape would otherwise take in the 2. Its bytes come back
  // as written-out escapes, so the control sequence does not reach the output, while the umlaut is
  // shown as it is.
  const Case cases[] = {
      {"a letter not listed", "A\nB\nx\n\n\n\n\n\n",
       "Not taken; allowed: one of N, S, W, n or w.\n",
       "Set default directory display to (N)ormal or (W)ide? [W] ", "B\r\nA\r\n1140\r\n"},
      {"unlisted lower case", "A\nB\n\n\n\ns\nS\n\n",
       "Not taken; allowed: one of A, D, S, a or d.\n",
       "Sort in (A)scending or (D)escending order? [A] ", "B\r\nA\r\n1141\r\n"},
      {"two letters", "A\nB\nNN\nN\n\n\n\n\n", "Not taken; allowed: one of N, S, W, n or w.\n",
       "Set default directory display to (N)ormal or (W)ide? [W] ", "B\r\nA\r\n0140\r\n"},
      {"a path over 30 positions", std::string(31, 'a') + "\nA\nB\n\n\n\n\n\n",
       "Not taken; allowed: up to 30 characters (blanks are left out).\n",
       "Path to MOD files  : [] ", "B\r\nA\r\n1140\r\n"},
      {"a path of 255 characters", std::string(255, 'a') + "\nA\nB\n\n\n\n\n\n",
       "Not taken; allowed: up to 30 characters (blanks are left out).\n",
       "Path to MOD files  : [] ", "B\r\nA\r\n1140\r\n"},
      {"a path beyond ASCII", "D:\\M\xc3\x9cSIK\nA\nB\n\n\n\n\n\n",
       "Not taken: \"\xc3\x9c\" is not taken here (nothing beyond ASCII is); allowed: up to 30 "
       "characters (blanks are left out).\n",
       "Path to MOD files  : [] ", "B\r\nA\r\n1140\r\n"},
      {"a C1 control (CSI)",
       "A\nB\n\xc2\x9b"
       "2J\nN\n\n\n\n\n",
       "Not taken: \"\\xc2\\x9b\" is not taken here (nothing beyond ASCII is); allowed: one of N, "
       "S, W, n or w.\n",
       "Set default directory display to (N)ormal or (W)ide? [W] ", "B\r\nA\r\n0140\r\n"},
      {"confirmation refused", "A\nB\n\n\n\n\nx\ny\n",
       "Not taken; allowed: one of N, S, Y, n or y.\n",
       "Are the current settings correct (Y/N)? [Y] ", "B\r\nA\r\n1140\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Without this, a run that wrote nothing could pass on the file of the case before.
    fs::remove("VN.CFG");
    const HeadlessEndRec end = Run(c.Input);
    EXPECT_EQ(end.ExitCode, 0);
    EXPECT_EQ(Read_Config(), c.Config);
    const std::string& out = Headless_Lines_Output();
    EXPECT_EQ(Count(out, "Not taken"), 1u) << out;
    // Refusal and question are searched as one string, so nothing may stand between them.
    EXPECT_NE(out.find(std::string(c.Refusal) + c.Asked), std::string::npos) << out;
  }
}

// Enter on an empty path asks both paths again, as the path screen runs
// again, whichever path is missing.
TEST_F(LineDialogueTest, BothPathsUntilBothAreFilledIn) {
  struct Case {
    const char* Name;
    const char* Input;
    // The text includes the answer in brackets, so the counts also show which path was kept from
    // one round to the next.
    std::vector<std::pair<const char*, std::size_t>> Asked;  // each question, how often
  };
  // In the first case round one gives nothing and B, round two blanks and Enter, round three C and
  // Enter. The MOD path is therefore asked three times as empty, and B is offered twice after it
  // was typed. Blanks count as an empty path, while Enter on a filled path keeps it. Five more
  // Enters take the remaining questions.
  const Case cases[] = {
      {"the MOD path missing, then blanks only",
       "\nB\n   \n\nC\n\n\n\n\n\n\n",
       {{"Path to MOD files  : [] ", 3}, {"Path to Wavecruiser: [B] ", 2}}},
      {"only the Wavecruiser path missing",
       "C\n\n\nB\n\n\n\n\n\n",
       {{"Path to MOD files  : [] ", 1},
        {"Path to MOD files  : [C] ", 1},
        {"Path to Wavecruiser: [] ", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove("VN.CFG");
    const HeadlessEndRec end = Run(c.Input);
    EXPECT_EQ(end.ExitCode, 0);
    EXPECT_EQ(Read_Config(), "B\r\nC\r\n1140\r\n");
    const std::string& out = Headless_Lines_Output();
    for (const auto& [question, times] : c.Asked) EXPECT_EQ(Count(out, question), times) << out;
    // The explanation is printed once however often the paths are asked; a restart by N prints it
    // again.
    EXPECT_EQ(Count(out, "Enter the path to your MOD files"), 1u) << out;
  }
}

TEST_F(LineDialogueTest, NStartsAgainFromTheStartingAnswers) {
  // The first pass answers n, n, 2, d, which would be stored as 0021, and is then rejected with n.
  // The second pass types just the paths and presses Enter for the rest, so 1140 shows that no
  // answer was carried over.
  const HeadlessEndRec end = Run("c:\\old\nc:\\older\nn\nn\n2\nd\nn\nA\nB\n\n\n\n\n\n");
  EXPECT_EQ(end.ExitCode, 0);
  EXPECT_EQ(Read_Config(), "B\r\nA\r\n1140\r\n");
  const std::string& out = Headless_Lines_Output();
  EXPECT_EQ(Count(out, "Path to MOD files  : [] "), 2u) << out;
  EXPECT_EQ(Count(out, "(N)ormal or (W)ide? [W] "), 2u) << out;
  EXPECT_EQ(Count(out, "(A)scending or (D)escending order? [A] "), 2u) << out;
  EXPECT_EQ(Count(out, "Enter the path to your MOD files"), 2u) << out;
  EXPECT_EQ(Count(out, "Are the current settings correct (Y/N)? [Y] "), 2u) << out;
  // The second pass's summary shows its own answers; the first pass's are gone.
  EXPECT_NE(out.find("Initial sort method:     NAME ORDER\n"), std::string::npos) << out;
}

// The dialogue ends before the settings are confirmed: at the input's end,
// at a read that fails, and at a line longer than any answer (input that is
// not text, read no further). Exit code 1, one line why, nothing written.
TEST_F(LineDialogueTest, InputThatEndsOrFailsWritesNothing) {
  const std::string ended = "the input ended before the settings were confirmed";
  const std::string notText = "the input is not text: a line longer than 255 characters";
  const std::string failed = "the input cannot be read (Input/output error)";
  // A megabyte without a line end, far more than may be read before the dialogue gives up.
  const std::string zeros(1 << 20, '\0');
  struct Case {
    const char* Name;
    std::string Input;
    // Counted in bytes of input: 2 lets "A" and its line end through, 3 also the "B" but not its
    // line end, so that half-read answer must not be used.
    std::size_t FailAfter;  // npos: no failure
    std::string Reason;
    std::size_t BytesRead;  // npos: all of them
  };
  // Does duty in two fields: no failure in FailAfter, the whole input in BytesRead.
  constexpr std::size_t All = std::string::npos;
  // A line is given up at its 256th byte, without looking for its end. At the summary, 8 bytes
  // come first: "A" and "B" with their line ends, then four Enters, hence 8 + 256.
  const Case cases[] = {
      {"no input", "", All, ended, All},
      {"after the MOD path", "A\n", All, ended, All},
      {"at the summary", "A\nB\nN\nN\n2\nD\n", All, ended, All},
      {"after N", "A\nB\nN\nN\n2\nD\nn\n", All, ended, All},
      {"a read error after the MOD path", "A\nB\n", 2, failed, 2},
      {"a read error inside an answer", "A\nB\n", 3, failed, 3},
      {"a path line of 256 characters", std::string(256, 'a') + "\nB\n\n\n\n\n\n\n", All, notText,
       256},
      {"endless zeros", zeros, All, notText, 256},
      {"endless zeros at the summary", "A\nB\n\n\n\n\n" + zeros, All, notText, 8 + 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Known contents show that an aborted dialogue neither replaces nor empties an existing file.
    Write_File("VN.CFG", "old");
    Headless_Start();
    Headless_Lines_Start(c.Input);
    if (c.FailAfter != All) Headless_Lines_Fail_After(c.FailAfter, EIO);
    const HeadlessEndRec end = Headless_Run([] { Run_Line_Installer(); });
    EXPECT_EQ(end.ExitCode, InputEndedExit);
    EXPECT_EQ(Read_Config(), "old");
    EXPECT_EQ(Headless_Lines_Errors(), "vninstall: " + c.Reason + "; nothing written\n");
    EXPECT_EQ(Headless_Lines_Bytes_Read(), c.BytesRead == All ? c.Input.size() : c.BytesRead);
    const std::string& out = Headless_Lines_Output();
    EXPECT_EQ(Count(out, "Not taken"), 0u) << out;
    // A question ends in "] " with no line end, so the dialogue has to add one before it stops.
    EXPECT_EQ(out.back(), '\n') << "the question's line is closed";
  }
}

// Wherever standard output fails, the exit code and the line say whether
// VN.CFG was written: 74 and "nothing written" before it, 0 and "VN.CFG is
// written" once it is (only the closing lines are lost then).
TEST_F(LineDialogueTest, AnOutputFailureAnywhereTellsWhetherVnCfgIsWritten) {
  bool sawWritten = false, sawNothing = false;
  // Each round lets one more write succeed, moving the failure step by step through the dialogue.
  // The break ends the sweep once the output fits completely.
  for (std::size_t writes = 0; writes < 60; ++writes) {
    SCOPED_TRACE(writes);
    Write_File("VN.CFG", "old");
    Headless_Start();
    Headless_Lines_Start("A\nB\n\n\n\n\n\n");
    Headless_Lines_Fail_Output_After(writes, EIO);
    const HeadlessEndRec end = Headless_Run([] { Run_Line_Installer(); });
    // Judged from the file itself, so that the exit code and message are checked against what is
    // really on disk.
    const bool written = Read_Config() != "old";
    if (Headless_Lines_Errors().empty()) break;  // every line went out
    EXPECT_EQ(end.ExitCode, written ? 0 : 74);
    EXPECT_EQ(Headless_Lines_Errors(),
              std::string("vninstall: cannot write to standard output: Input/output error; ") +
                  (written ? "VN.CFG is written" : "nothing written") + "\n");
    (written ? sawWritten : sawNothing) = true;
  }
  // Shows that the sweep met failures on both sides of the moment VN.CFG is written.
  EXPECT_TRUE(sawWritten && sawNothing);
}

// Input that repeats answers the dialogue cannot take (`yes`, a looping
// file) ends it after 1,000 such lines in a row, read no further; fewer, and
// then a usable answer, and it goes on.
TEST_F(LineDialogueTest, EndlessUnusableAnswersEndTheDialogue) {
  auto repeat = [](const std::string& line, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += line;
    return text;
  };
  const std::string unusable = "no usable answer in 1000 lines in a row";
  struct Case {
    const char* Name;
    std::string Input;
    std::size_t BytesRead;    // 0: the dialogue goes on to the end
    const char* Config = "";  // then: VN.CFG
  };
  const std::string paths = "A\nB\n";
  // The limit counts lines, not bytes: 1,000 lines of "x" are 2,000 bytes after the paths, and
  // 1,000 empty lines are 1,000. In "one path for ever" a round is two lines and three bytes, so
  // 500 rounds make 1,500; the "A" does not reset the count, as the pair stays incomplete. In the
  // last case 1,200 refusals pass because the N between them starts the count again.
  const Case cases[] = {
      {"a refused width for ever", paths + repeat("x\n", 5000), paths.size() + 2000},
      {"empty paths for ever", repeat("\n", 5000), 1000},
      {"one path for ever", repeat("A\n\n", 3000), 1500},
      {"999 refused, then taken", paths + repeat("x\n", 999) + "N\n\n\n\n\n", 0,
       "B\r\nA\r\n0140\r\n"},
      {"refusals apart do not add up",
       paths + repeat("x\n", 600) + "N\n" + repeat("x\n", 600) + "N\n\n\n\n", 0,
       "B\r\nA\r\n0040\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Write_File("VN.CFG", "old");
    const HeadlessEndRec end = Run(c.Input);
    if (c.BytesRead == 0) {
      EXPECT_EQ(end.ExitCode, 0);
      EXPECT_EQ(Read_Config(), c.Config);
      continue;
    }
    EXPECT_EQ(end.ExitCode, InputEndedExit);
    EXPECT_EQ(Read_Config(), "old");
    EXPECT_EQ(Headless_Lines_Errors(), "vninstall: " + unusable + "; nothing written\n");
    // The input is longer than this, so the figure shows that reading stopped at the limit.
    EXPECT_EQ(Headless_Lines_Bytes_Read(), c.BytesRead);
  }
}

// The last line needs no line end; a CR before the LF is no part of the answer.
TEST_F(LineDialogueTest, LineEnds) {
  // A line holding just a CR counts as Enter and keeps the offered answer; the final y is taken
  // although the input ends right after it.
  const HeadlessEndRec end = Run("A\r\nB\r\nN\r\n\r\n\r\n\r\ny");
  EXPECT_EQ(end.ExitCode, 0);
  EXPECT_EQ(Read_Config(), "B\r\nA\r\n0140\r\n");
}

TEST(CommandLine, Options) {
  struct Case {
    std::vector<const char*> Args;
    WayIn Way;
    const char* File;
  };
  // A lone "-" is accepted as the value of --answers but not as an argument by itself. A missing
  // or empty value is bad, and so is anything left over after a complete option, even the same
  // option again.
  const Case cases[] = {
      {{"vninstall"}, WayIn::Screen, ""},
      {{"vninstall", "--lines"}, WayIn::Lines, ""},
      {{"vninstall", "--answers", "a.txt"}, WayIn::Answers, "a.txt"},
      {{"vninstall", "--answers=b.txt"}, WayIn::Answers, "b.txt"},
      {{"vninstall", "--answers", "-"}, WayIn::Answers, "-"},
      {{"vninstall", "--help"}, WayIn::Help, ""},
      {{"vninstall", "-h"}, WayIn::Help, ""},
      {{"vninstall", "--version"}, WayIn::Version, ""},
      {{"vninstall", "--answers"}, WayIn::Bad, ""},
      {{"vninstall", "--answers="}, WayIn::Bad, ""},
      {{"vninstall", "--colour"}, WayIn::Bad, ""},
      {{"vninstall", "-"}, WayIn::Bad, ""},
      {{"vninstall", "VN.CFG"}, WayIn::Bad, ""},
      {{"vninstall", "--lines", "--lines"}, WayIn::Bad, ""},
      {{"vninstall", "--answers", "a.txt", "b.txt"}, WayIn::Bad, ""},
      {{"vninstall", "--version", "x"}, WayIn::Bad, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args.size() > 1 ? c.Args[1] : "no option");
    const CommandLineRec command = Parse_Command_Line(c.Args);
    EXPECT_EQ(command.Way, c.Way);
    EXPECT_EQ(command.AnswersFile, c.File);
    // The fault text must be present exactly when the way is Bad, so a caller can rely on either
    // one.
    EXPECT_EQ(command.Fault.empty(), c.Way != WayIn::Bad);
  }
}

}  // namespace
