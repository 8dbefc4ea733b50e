// Saving through QSaveFile.
#include "apps/velin-pad/PadFile.h"

#include "editor/StringAdapters.h"
#include "editor/VelinEdit.h"
#include "platform/Exceptions.h"

#include <QSaveFile>

namespace velin::pad {

namespace {

// Writes to a QIODevice; a refused write moves nothing, which WriteBuffer raises as EWriteError.
class TDeviceStream : public TStream {
public:
    explicit TDeviceStream(QIODevice& Device) : fDevice(Device) {}
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* Buffer, int64_t Count) override {
        if (Count <= 0) return 0;
        const qint64 n = fDevice.write(static_cast<const char*>(Buffer), Count);
        // QIODevice reports an error as -1; the stream's callers get 0 bytes written instead.
        if (n < 0) return 0;
        // Counts only what the device took, which may be less than Count.
        fWritten += n;
        return n;
    }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
        // Answers only seeks that leave the position where it is. After 10 bytes, Seek(10,
        // soBeginning) returns 10 and Seek(0, soBeginning) throws.
        if ((Origin != soBeginning && Offset == 0) || (Origin == soBeginning && Offset == fWritten))
            return fWritten;
        throw EStreamError(u"Stream seek error: the file is written in one pass");
    }

private:
    QIODevice& fDevice;
    int64_t fWritten = 0;
};

} // namespace

// Writes to a temporary file that replaces Path only at commit, so until then the old content
// stays. Failures of opening, writing and committing all leave as TSaveError.
void SaveText(TVelinEdit& Edit, const QString& Path, bool Mark) {
    const std::string name = Path.toStdString();
    QSaveFile file(Path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) throw TSaveError(name + ": " + file.errorString().toStdString());
    try {
        TDeviceStream out(file);
        TVelinParaStrings& text = *Edit.Paragraphs();
        const bool oldMark = text.WriteBOM();
        // The setting belongs to the editor's text, so the old value is put back after success and
        // failure alike.
        text.SetWriteBOM(Mark);
        try {
            text.SaveToStream(out, Edit.Encoding() ? Edit.Encoding() : TEncoding::UTF8());
        } catch (...) {
            text.SetWriteBOM(oldMark);
            throw;
        }
        text.SetWriteBOM(oldMark);
    } catch (const std::exception& e) {
        // Drops what was written, so the temporary file cannot replace the old one.
        file.cancelWriting();
        // The device's own error says more, such as a full disk, than the exception raised for the
        // refused write.
        const QString reason =
            file.error() != QFileDevice::NoError ? file.errorString() : QString::fromUtf8(e.what());
        throw TSaveError(name + ": " + reason.toStdString());
    }
    if (!file.commit()) throw TSaveError(name + ": " + file.errorString().toStdString());
}

} // namespace velin::pad
