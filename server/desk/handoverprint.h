#pragma once
// The shift report on paper or in a PDF file: its HTML page (title, period,
// handover number and time when stored, the lines and totals) laid out by a
// QTextDocument on a QPrinter.

#include "server/data/handovertable.h"

class QPrinter;

namespace bv::server::desk {

void printHandover(const bv::server::data::Handover &h, QPrinter &printer);
// Writes the report to a PDF file. Returns an error text, empty on success.
QString writeHandoverPdf(const QString &path, const bv::server::data::Handover &h);

} // namespace bv::server::desk
