#pragma once

#include <functional>
#include <string>

class QPaintDevice;
class QPrintDialog;
class QPrintPreviewDialog;
class QPrinter;

// Printing to a file (the print dialog's "Print to File (PDF)") writes a file like any other: in the
// folder the user chose in the dialog (chosen_folder, app/ChosenFolder.h), through the door, whole or
// not at all. Qt's own way passes neither: its print dialog, as its OK is pressed, opens the file to
// append (which makes the file a dangling link leads to) and asks about replacing the name alone, and
// its printer writes the file by name. So the dialog's look at the file is left out, and the page is
// drawn into memory and put in place by platform::AtomicSave once the window has asked what it must.
namespace print_to_file {

// From now on the OK of `dialog` leaves a file to print to to Print: Qt looks at the fields of a
// printer only (its own check, as before).
void LeaveTheFileToUs(QPrintDialog& dialog);
// The 打印 of `preview` runs `print` (the window's own, with its print dialog) in place of Qt's,
// and closes the preview when it printed.
void PrintFromPreview(QPrintPreviewDialog& preview, std::function<bool()> print);

// Whether `printer` prints to a file (a PDF), as the print dialog left it.
bool ToFile(const QPrinter& printer);

// Prints the page `draw` draws into the file `printer` names, with its page layout and resolution:
// a file there is replaced only after a question (default 否); a name that is a symbolic link, or
// leads through one, is asked about naming the link and where it leads (out of the folder chosen or
// not, a file that does not exist yet too; default 否), and 是 lets this print write there; 否
// writes nothing. What is written, or why nothing was, is told. True when the file was written.
// `networkPath`: the open network's file, whose folder the questions name when a link leads there.
bool Print(const QPrinter& printer, const std::function<void(QPaintDevice&)>& draw, const std::string& networkPath);

}  // namespace print_to_file
