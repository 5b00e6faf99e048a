/*
 * Draws fields of the active table by merging each edit text into its picture and writing the
 * result at the field's column and row.
 */
#include "forms/field_display.h"

#include "forms/pictures.h"
#include "forms/tables_fields.h"
#include "screen/screen_writer.h"

namespace {

void Draw_In(const TableRec& table, const FieldRec& field, std::uint8_t fore, std::uint8_t back) {
  // Picture "##/##" with text "12" and mark '_' shows as "12/__".
  const Text255 shown = Merge_Picture(field.EditText, field.Picture, table.EmptyMark);
  Put_Text(field.Col, field.Row, fore, back, shown);
}

}  // namespace

// A field number that names no field of the active table draws nothing.
void Draw_Current_Field(std::uint8_t n) {
  TableRec* table = Active_Table();
  FieldRec* field = Active_Field(n);
  // Covers a missing table too: Active_Field then returns null, so table is not dereferenced.
  if (field == nullptr) return;
  Draw_In(*table, *field, table->ActiveFg, table->ActiveBg);
}

void Draw_Field(std::uint8_t n) {
  TableRec* table = Active_Table();
  FieldRec* field = Active_Field(n);
  if (field == nullptr) return;
  Draw_In(*table, *field, table->FieldFg, table->FieldBg);
}

void Draw_All_Fields() {
  TableRec* table = Active_Table();
  if (table == nullptr || !table->FieldsCreated) return;
  for (std::uint8_t n = 1; n <= table->FieldCount; ++n) Draw_Field(n);
  // Run_Table draws the whole form first only while this is false.
  table->FieldsDrawn = true;
}
