// Texts of the agent's windows, set from the message table just before a window loads.
#pragma once

#include "common/program_context.h"

class QWidget;

namespace quelta {

void Down_Texts_Set(const Program_Context& ctx, QWidget& frmDown);
void Detail_Texts_Set(const Program_Context& ctx, QWidget& frmUpdate_Detail);
// Also lays out the install prompt's note lines, spaced by the language's gap.
void Start_Texts_Set(const Program_Context& ctx, QWidget& frmUpdate_Start);
void Updating_Texts_Set(const Program_Context& ctx, QWidget& frmUpdating);
void End_Texts_Set(const Program_Context& ctx, QWidget& frmUpdate_End);

}  // namespace quelta
