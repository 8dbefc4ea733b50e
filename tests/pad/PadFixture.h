// A velin-pad window on the offscreen platform with prompts a test answers and observes, its
// settings in a file of a temporary folder, and helpers for the files it opens and saves.
#pragma once

#include "apps/velin-pad/PadWindow.h"
#include "tests/qt/QtApp.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velin::pad::test {

// Answers as the test says: an unsaved-changes prompt not prepared for fails the test.
class TRecordingPrompts : public TPadPrompts {
public:
    std::vector<QString> Errors;
    std::vector<QString> AskedUnsaved;
    std::vector<QString> NotFoundTexts; // the texts searches did not find
    std::deque<TUnsavedAnswer> Answers;
    QString NextOpenPath;
    QString NextSavePath; // empty: the dialog is cancelled
    std::optional<QFont> NextFont;

    void Error(QWidget*, const QString& Text) override { Errors.push_back(Text); }
    void NotFound(QWidget*, const QString& Text) override { NotFoundTexts.push_back(Text); }
    TUnsavedAnswer AskUnsaved(QWidget*, const QString& Name) override {
        AskedUnsaved.push_back(Name);
        if (Answers.empty()) {
            ADD_FAILURE() << "unexpected unsaved-changes prompt for " << Name.toStdString();
            return TUnsavedAnswer::Cancel;
        }
        const TUnsavedAnswer answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    QString OpenPath(QWidget*, const QString&) override { return NextOpenPath; }
    QString SavePath(QWidget*, const QString&) override { return NextSavePath; }
    std::optional<QFont> ChooseFont(QWidget*, const QFont&) override { return NextFont; }
};

inline std::string ReadBytes(const QString& Path) {
    std::ifstream in(QFile::encodeName(Path).toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PadTest : public ::testing::Test {
protected:
    void SetUp() override {
        qt::test::QtBackEnd();
        ASSERT_TRUE(dir.isValid() && settingsDir.isValid());
        settings = std::make_unique<QSettings>(settingsDir.filePath(QStringLiteral("pad.ini")),
                                               QSettings::IniFormat);
        MakeWindow();
    }
    void TearDown() override { window.reset(); }

    void MakeWindow() {
        window.reset();
        auto owned = std::make_unique<TRecordingPrompts>();
        prompts = owned.get();
        window = std::make_unique<TPadWindow>(std::move(owned), *settings,
                                              std::string(VELIN_SOURCE_DIR) + "/apps/velin/lists");
    }
    // Writes Bytes to a file of the temporary folder; returns its path.
    QString Write(const QString& Name, const std::string& Bytes) {
        const QString path = dir.filePath(Name);
        std::ofstream out(QFile::encodeName(path).toStdString(), std::ios::binary | std::ios::trunc);
        out.write(Bytes.data(), std::streamsize(Bytes.size()));
        return path;
    }
    // Inserts Text at character Pos, as typing would.
    void Insert(int32_t Pos, const UnicodeString& Text) {
        window->Edit().SetSelStart(Pos);
        window->Edit().SetSelText(Text);
    }
    QStringList Entries() const {
        return QDir(dir.path())
            .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir dir;         // the files opened and saved, and nothing else
    QTemporaryDir settingsDir; // the settings file
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<TPadWindow> window;
    TRecordingPrompts* prompts = nullptr;
};

} // namespace velin::pad::test
