// The FLV writer's NAL walker, the AVC record and the ADTS helpers on fuzzed encoder output.
// The input is split in three by its first two bytes: parameter sets, an access unit, and an
// AAC frame with its ADTS header.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "AudioSpecificConfig.h"
#include "ExtraData.h"
#include "FLVIO.h"
#include "FLVWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t rest = size - 2;
    const std::size_t configBytes = rest ? data[0] % (rest + 1) : 0;
    const std::size_t unitBytes = rest - configBytes ? data[1] % (rest - configBytes + 1) : 0;
    const std::uint8_t* config = data + 2;
    const std::uint8_t* unit = config + configBytes;
    const std::uint8_t* adts = unit + unitBytes;
    const int adtsBytes = int(rest - configBytes - unitBytes);

    ExtraData extra;
    extra.set(int(configBytes), config);
    const std::vector<std::uint8_t> record = FLVWriter::avcDecoderConfigurationRecord(extra);
    if (!record.empty() && record.size() > configBytes + 7)
        __builtin_trap();
    const int header = adtsHeaderSize(adts, adtsBytes);
    if (header != 0 && (header > adtsBytes || (header != 7 && header != 9)))
        __builtin_trap();
    const std::vector<std::uint8_t> asc = audioSpecificConfigFromAdts(adts, adtsBytes);
    if (!asc.empty() && asc.size() != 2)
        __builtin_trap();

    FLVIO io;
    if (!io.open("/dev/null"))
        return 0;
    FLVWriter writer;
    writer.setVideoCodecId(FLVWriter::VideoCodecAvc);
    writer.setAudioCodecId(FLVWriter::AudioCodecAac);
    writer.setAudioChannels(2);
    writer.setVideoConfig(int(configBytes), config);
    writer.setAudioConfig(int(asc.size()), asc.data());
    writer.setIO(&io);
    writer.writeHeader();
    writer.writeVideo(unit, int(unitBytes), true, 0, 666666);
    if (header > 0 && adtsBytes > header)
        writer.writeAudio(adts + header, adtsBytes - header, 232199);
    writer.writeVideo(unit, int(unitBytes), false, 666666, 1333332);
    writer.finish();
    return 0;
}
