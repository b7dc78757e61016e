// Records a short video-only file with whatever encoder libraries lie beside this program, so
// that a test can run a copy of it in a folder without them. Prints the results of the calls.
#include <cstdio>
#include <string>
#include <vector>

#include "flvrecord/RecorderHelper.h"

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const std::string path = argv[1];
    const std::wstring widePath(path.begin(), path.end());
    RecorderHelper recorder;
    const int audio = recorder.AddAudioChannelPcm(4096, 44100, 2, 16);
    const int video = recorder.AddVideoChannelRgb24(640, 480, 15);
    const bool init = recorder.InitChannels(widePath.c_str());
    std::vector<char> frame(640 * 480 * 3, char(0x80));
    std::vector<char> pcm(4096, 0);
    for (int i = 0; i < 15; ++i) {
        recorder.InputChannelData(1, frame.data(), int(frame.size()));
        recorder.InputChannelData(2, pcm.data(), int(pcm.size()));
    }
    recorder.Stop();
    std::printf("audio=%d video=%d init=%d\n", audio, video, init ? 1 : 0);
    return 0;
}
