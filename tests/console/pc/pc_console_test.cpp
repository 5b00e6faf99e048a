#include "console/public/pc_console.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "console/headless/headless_console.h"
#include "console/pc/console_backend.h"
#include "tests/support/scratch_folder.h"

namespace {

class PcConsoleTest : public testing::Test {
 protected:
  void SetUp() override { Headless_Start(); }
};

TEST_F(PcConsoleTest, StartUpTakesTheAttributeUnderTheCursorWithoutBlink) {
  HeadlessOptions options;
  options.StartAttr = 0x9E;  // blinking yellow on blue
  Headless_Start(options);
  Console_Start();
  EXPECT_EQ(Console_Normal_Attr(), 0x1E);
  EXPECT_EQ(Console_Text_Attr(), 0x1E);
  EXPECT_EQ(Console_Window_Bottom(), 25);
}

TEST_F(PcConsoleTest, StartUpReplacesAGraphicsModeByColourText) {
  struct Case {
    std::uint16_t Mode;
    std::uint16_t Expected;
  };
  for (const Case c : {Case{0x13, 3}, Case{0x04, 3}, Case{7, 7}, Case{2, 2}, Case{3, 3}}) {
    HeadlessOptions options;
    options.Mode = c.Mode;
    Headless_Start(options);
    Console_Start();
    EXPECT_EQ(Console_Text_Mode(), c.Expected) << "mode " << c.Mode;
  }
}

TEST_F(PcConsoleTest, ClearConsoleFillsTheWindowInTheCurrentAttribute) {
  HeadlessOptions options;
  options.StartAttr = 0x1F;
  Headless_Start(options);
  Console_Start();
  Console_Write_Text("xyz");
  Clear_Console();
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(Headless_Cell(col, row), (CellRec{' ', 0x1F})) << col << "," << row;
    }
  }
  int col = 0, row = 0;
  Headless_Cursor(col, row);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 1);
}

TEST_F(PcConsoleTest, EmptyLinesMoveTheCursorAndScrollOnlyOnTheLastRow) {
  Console_Start();
  Clear_Console();
  for (int i = 0; i < 23; ++i) Console_Write_Line_End();
  int col = 0, row = 0;
  Headless_Cursor(col, row);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 24);

  Console_Goto(1, 1);
  Console_Write_Text("top");
  Console_Goto(1, 25);
  Console_Write_Line_End();  // on the last row: the window scrolls up one row
  EXPECT_EQ(Headless_Row_Text(1).substr(0, 3), "   ");
  Headless_Cursor(col, row);
  EXPECT_EQ(row, 25);
}

TEST_F(PcConsoleTest, TextWrapsAtTheRightEdge) {
  Console_Start();
  Clear_Console();
  Console_Goto(79, 3);
  Console_Write_Text("abc");
  EXPECT_EQ(Headless_Cell(79, 3).Char, 'a');
  EXPECT_EQ(Headless_Cell(80, 3).Char, 'b');
  EXPECT_EQ(Headless_Cell(1, 4).Char, 'c');
  EXPECT_EQ(Headless_Stdout(), "abc");
}

TEST_F(PcConsoleTest, CursorPlacementOutsideTheWindowIsIgnored) {
  Console_Start();
  Console_Goto(10, 5);
  for (const auto& [c, r] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 26}}) {
    Console_Goto(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(r));
    int col = 0, row = 0;
    Headless_Cursor(col, row);
    EXPECT_EQ(col, 10);
    EXPECT_EQ(row, 5);
  }
}

TEST_F(PcConsoleTest, ModeSwitchClearsHomesAndResetsTheAttribute) {
  HeadlessOptions options;
  options.StartAttr = 0x17;
  Headless_Start(options);
  Console_Start();
  Console_Goto(5, 5);
  Console_Set_Text_Mode(0x13);  // not a text mode: colour text instead
  EXPECT_EQ(Console_Text_Mode(), 3);
  EXPECT_EQ(Console_Text_Attr(), 0x17);
  EXPECT_EQ(Headless_Cell(5, 5).Char, ' ');
  int col = 0, row = 0;
  Headless_Cursor(col, row);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 1);
  Console_Set_Text_Mode(3 | Font8x8Flag);
  EXPECT_EQ(Console_Window_Bottom(), 50);
}

TEST_F(PcConsoleTest, CtrlBreakEndsAtTheNextKeystrokeTaken) {
  Console_Start();
  Clear_Console();
  Headless_Type("ab");
  Headless_Break();
  const HeadlessEndRec end = Headless_Run([] {
    EXPECT_EQ(Keyboard_Read_Key().Char, 'a');
    EXPECT_EQ(Keyboard_Read_Key().Char, 'b');
    Keyboard_Read_Key();
    ADD_FAILURE() << "the break did not end the program";
  });
  EXPECT_TRUE(end.Ended);
  EXPECT_EQ(end.ExitCode, 255);
  EXPECT_EQ(Headless_Row_Text(1).substr(0, 2), "^C");
  int col = 0, row = 0;
  Headless_Cursor(col, row);
  EXPECT_EQ(row, 2);  // the line end after it
  EXPECT_EQ(Headless_Stdout(), "^C\r\n");
}

// Once the file's new content is in place the program's work is done: every
// end after it says so with 0, whatever code it came with (the terminal
// gone, a signal, Ctrl-C); before it, and after a write that failed, each
// end keeps its own code.
TEST_F(PcConsoleTest, EveryEndAfterTheFileIsWrittenGivesZero) {
  struct CaseRec {
    const char* Name;
    bool Write;
    FileStep Fault;
    int EndCode;
    int Want;
  };
  const CaseRec cases[] = {
      {"written, then the terminal gone", true, FileStep::None, 1, 0},
      {"written, then SIGTERM", true, FileStep::None, 143, 0},
      {"written, then Ctrl-C", true, FileStep::None, 255, 0},
      {"nothing written, the terminal gone", false, FileStep::None, 1, 1},
      {"the rename failed", true, FileStep::Rename, 1, 162},
  };
  ScratchFolderRec scratch{"vn-end-code"};
  for (const CaseRec& c : cases) {
    SCOPED_TRACE(c.Name);
    Headless_Start();
    Console_Start();
    if (c.Fault != FileStep::None) Headless_Fail_File(c.Fault, EIO);
    const HeadlessEndRec end = Headless_Run([&c] {
      if (c.Write) {
        File_Create_Text("VN.CFG");
        File_Write_Text("D:\\WAVE");
        File_Close();
      }
      End_Program(c.EndCode);
    });
    EXPECT_TRUE(end.Ended);
    EXPECT_EQ(end.ExitCode, c.Want);
  }
}

// The order in which a backend hands its arrived input over, one event at a
// time as the backends do: 'k' a keystroke for the keyboard buffer, 'r' a
// keystroke the backend refuses itself (it needs no room), 'm' a mouse report.
TEST_F(PcConsoleTest, HandOverTakesWhatTheModeAndTheRoomLet) {
  struct Case {
    PumpMode Mode;
    const char* Waiting;
    std::size_t Room;  // free places in the keyboard buffer
    const char* Handed;
    const char* What;
  };
  constexpr PumpMode Keys = PumpMode::TakeKeys, All = PumpMode::TakeAll, Wait = PumpMode::Wait;
  const Case cases[] = {
      {Keys, "kkmk", 64, "kk", "keys up to the first report"},
      {Keys, "mk", 64, "", "a report first holds up the keys"},
      {Keys, "krk", 64, "krk", "keys the backend refuses are keys too"},
      {All, "kmkm", 64, "kmkm", "everything"},
      {Wait, "kkmk", 64, "kk", "one run of keys"},
      {Wait, "mmk", 64, "mm", "one run of reports"},
      {Wait, "mkk", 64, "m", "a report, then the keys wait"},
      {Wait, "rkm", 64, "rk", "a refused key and a key are one run"},
      {Wait, "", 64, "", "nothing waiting"},
      {All, "kkk", 2, "kk", "keys as long as there is room"},
      {All, "kk", 1, "k", "the last place"},
      {All, "mkm", 0, "m", "a full buffer holds up the key and what follows"},
      {All, "rrk", 0, "rr", "refused keys need no room"},
      {Wait, "km", 0, "", "a full buffer: nothing for a wait"},
      {Keys, "k", 0, "", "a full buffer: nothing for the keyboard"},
  };
  for (const Case& c : cases) {
    Headless_Start();
    for (std::size_t i = c.Room; i < KeyBufferSize; ++i) Pc_Push_Key(KeystrokeRec{'x', 45});
    HandOverRec turn{c.Mode};
    std::string handed;
    for (const char* e = c.Waiting; *e != 0; ++e) {
      const bool needsRoom = *e == 'k';
      if (!Hand_Over_Next(turn, *e == 'm', needsRoom)) break;
      handed += *e;
      if (needsRoom) Pc_Push_Key(KeystrokeRec{'k', 37});
    }
    EXPECT_EQ(handed, c.Handed) << c.What;
    EXPECT_EQ(turn.Any, !handed.empty()) << c.What;
  }
}

// While the form is hidden, a key or a press beeps; a paste once for all its
// keys, and a key typed after it beeps again; moves and releases do not.
TEST_F(PcConsoleTest, InputRefusedWhileHiddenBeepsOncePerActionOnly) {
  struct StepRec {
    const char* What;
    bool Key, Pasted, PasteGoesOn, Press, Beeps;
  };
  const StepRec steps[] = {
      {"a typed key", true, false, false, false, true},
      {"another", true, false, false, false, true},
      {"a paste's first key", true, true, true, false, true},
      {"its second", true, true, true, false, false},
      {"a move in between", false, false, false, false, false},
      {"its last", true, true, false, false, false},
      {"a key typed after it", true, false, false, false, true},
      {"a paste of one key", true, true, false, false, true},
      {"the next paste", true, true, true, false, true},
      {"a press", false, false, false, true, true},
      {"a release", false, false, false, false, false},
  };
  for (const StepRec& step : steps) {
    EXPECT_EQ(Pc_Hidden_Refusal_Beeps(step.Key, step.Pasted, step.PasteGoesOn, step.Press),
              step.Beeps)
        << step.What;
  }
}

TEST_F(PcConsoleTest, AWaitWithNoScriptLeftEndsTheRunInsteadOfHanging) {
  const HeadlessEndRec end = Headless_Run([] { Keyboard_Read_Key(); });
  EXPECT_TRUE(end.ScriptExhausted);
  EXPECT_FALSE(end.Ended);
}

// As on a terminal, input that arrives during a delay is there only when
// the program reads input again.
TEST_F(PcConsoleTest, TimedEventsArriveOnTheVirtualClockWhenInputIsRead) {
  Headless_Key('x', 45, 500);
  Delay_Ms(200);
  Delay_Ms(300);
  EXPECT_EQ(Headless_Events_Left(), 1u) << "a delay reads no input";
  EXPECT_EQ(Pc.KeyCount, 0u);
  EXPECT_TRUE(Keyboard_Key_Waiting());
  EXPECT_EQ(Headless_Events_Left(), 0u);
  EXPECT_EQ(Headless_Clock_Ms(), 500u);
}

TEST_F(PcConsoleTest, ToneAndDelayAreRecordedNotSlept) {
  Speaker_On(750);
  Delay_Ms(150);
  Speaker_Off();
  ASSERT_EQ(Headless_Tones().size(), 1u);
  EXPECT_EQ(Headless_Tones()[0].Hertz, 750);
  EXPECT_EQ(Headless_Tones()[0].EndMs - Headless_Tones()[0].StartMs, 150u);
}

TEST_F(PcConsoleTest, HeapAccountsEveryByteAndRefusesWhatDoesNotFit) {
  Heap_Set_Budget(1000);
  EXPECT_EQ(Heap_Max_Available(), 1000u);
  void* a = Heap_Allocate(600);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Heap_Bytes_In_Use(), 600u);
  EXPECT_EQ(Heap_Max_Available(), 400u);
  EXPECT_EQ(Heap_Allocate(401), nullptr);
  void* b = Heap_Allocate(400);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Heap_Max_Available(), 0u);
  Heap_Release(a, 600);
  Heap_Release(b, 400);
  EXPECT_EQ(Heap_Bytes_In_Use(), 0u);
}

// Only blocks the heap gave out and has not taken back are released: a
// pointer from elsewhere, one into a block, or a block released twice is
// neither freed nor counted (freeing it would crash or corrupt memory).
TEST_F(PcConsoleTest, OnlyLiveBlocksAreReleased) {
  void* kept = Heap_Allocate(100);
  void* twice = Heap_Allocate(50);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(twice, nullptr);
  Heap_Release(twice, 50);
  EXPECT_EQ(Heap_Bytes_In_Use(), 100u);
  alignas(std::max_align_t) unsigned char foreign[256] = {};
  for (void* stray : {static_cast<void*>(foreign + 64), twice,
                      static_cast<void*>(static_cast<unsigned char*>(kept) + 8)}) {
    Heap_Release(stray, 100);
    EXPECT_EQ(Heap_Bytes_In_Use(), 100u);
  }
  Heap_Release(nullptr, 0);
  Heap_Release(kept, 100);
  EXPECT_EQ(Heap_Bytes_In_Use(), 0u);
}

TEST_F(PcConsoleTest, TheEmulatedCgaStatusRegisterCyclesThroughRetraces) {
  bool sawDisplay = false, sawHorizontal = false, sawVertical = false;
  for (int i = 0; i < 1000; ++i) {
    const std::uint8_t status = Port_In(StatusPort);
    sawDisplay |= (status & 0x01) == 0;
    sawHorizontal |= status == 0x01;
    sawVertical |= (status & 0x08) != 0;
  }
  EXPECT_TRUE(sawDisplay && sawHorizontal && sawVertical);
}

TEST_F(PcConsoleTest, AdapterProbesAnswerOnlyOnEgaClass) {
  std::uint16_t cx = 0xFFFF;
  Video_Probe_Ega_Info(cx);
  EXPECT_NE(cx, 0xFFFF);
  EXPECT_EQ(Video_Probe_State_Buffer(7), 0x1C);
  HeadlessOptions options;
  options.Adapter = AdapterKind::CgaClass;
  Headless_Start(options);
  cx = 0xFFFF;
  Video_Probe_Ega_Info(cx);
  EXPECT_EQ(cx, 0xFFFF);
  EXPECT_NE(Video_Probe_State_Buffer(7), 0x1C);
  EXPECT_NE(Video_Probe_Access(0), 0x12);
}

}  // namespace
