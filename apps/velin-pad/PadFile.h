// Writing an editor's text to a file whole or not at all, in the encoding, byte-order mark and
// line-break kind the editor holds.
#pragma once

#include <QString>

#include <stdexcept>

namespace velin {
class TVelinEdit;
}

namespace velin::pad {

// A save that did not happen; the message names the file and the reason. The file is as it was.
class TSaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes Edit's text to Path through a QSaveFile: in Edit's Encoding (UTF-8 when none), its mark
// first when Mark is set and the encoding has one, paragraphs separated by Edit's LineBreak. The
// file is replaced only once every byte is written; a folder where no temporary file can be made
// is a failure too, never a write in place. Throws TSaveError.
void SaveText(TVelinEdit& Edit, const QString& Path, bool Mark);

} // namespace velin::pad
