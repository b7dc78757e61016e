#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

class FlvRecordOutput;
class FramePump;

// Where recordings are written and how they are started, stopped and saved. A recording goes to
// a temporary ".flv_tmp" file in the MyVideo folder of the data folder and becomes ".flv" when
// the user saves it.
namespace RecordingFiles {

// The data folder + "/MyVideo/" + |time| as "yyyyMMddhhmmsszzz" + ".flv_tmp". Creates the MyVideo
// folder with its missing parents; when that fails the path is returned all the same, and the
// recording into it fails.
QString tempPath(const QDateTime& time = QDateTime::currentDateTime());

// The name a temporary recording is saved under: the path without its last four characters
// (".flv_tmp" becomes ".flv").
QString savedPath(const QString& tempPath);

// Renames the temporary recording to its saved name. False when |tempPath| is no ".flv_tmp"
// path or the rename fails (for example when a file of the new name exists or the folder is
// gone); the temporary file then stays as it was.
bool save(const QString& tempPath);

// Moves a recording to |to|, replacing a file of that name (the user confirmed it). Across file
// systems the copy is made beside |to| first, so |to| is replaced only by a whole copy; |from| is
// removed only once the copy is in place. False leaves |from| as it was.
bool moveTo(const QString& from, const QString& to);

// What a take left behind holds once repaired.
struct TakeContents {
    bool flv = false;       // it starts as an FLV file of this program
    int frames = 0;         // whole audio and video frames in it
    qint64 lengthMs = 0;    // the timestamp of its last whole tag
    bool repaired = false;  // its end had to be mended
};

// Mends a recording whose writing stopped without finishing it (a crash, a kill, a power cut):
// whatever follows its last whole tag is cut off and the closing PreviousTagSize written, so
// that players find its end and its length. A file that ends as it should is left alone; a
// file that is no FLV is not touched.
TakeContents repairTake(const QString& path);

// The ".flv_tmp" files in the MyVideo folder, oldest name first.
QStringList leftBehindTakes();

// Records |pump|'s pictures with the microphone's sound into |path| at the pump's frame rate
// (an empty path: encodes for a tag sink alone): the output is started and then added to the
// pump. Null when it cannot start (the file or a
// device cannot be opened); nothing is then added and the pump runs on as before.
std::unique_ptr<FlvRecordOutput> start(FramePump& pump, const QString& path);

// Removes |output| from |pump|, then deletes it, which finishes the file.
void stop(FramePump& pump, std::unique_ptr<FlvRecordOutput> output);

// A recording whose name was removed under it (its folder deleted) goes on through the
// recorder's open descriptor. keepRemoved() opens that file once more, so that its content
// outlives the recorder: a descriptor, or -1 when |path| is no removed file this process
// writes. restoreRemoved() then, once the recording is finished, writes the content back under
// |path| (its folder made again) or, when that cannot be, under the same name in |fallbackFolder|,
// and closes |kept|. Returns where the recording now is; empty when nowhere (nothing is lost
// that was not lost already).
int keepRemoved(const QString& path);
QString restoreRemoved(int kept, const QString& path, const QString& fallbackFolder);

// Opens a finished take for reading, so that its content outlives its name (its folder
// removed while the save dialog is open): a descriptor, or -1.
int holdTake(const QString& path);
// Writes what |held| holds into the new file |to|; an existing file is never replaced, and a
// copy that fails leaves nothing behind.
bool copyHeld(int held, const QString& to);

}  // namespace RecordingFiles
