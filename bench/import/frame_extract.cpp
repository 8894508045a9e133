// frame-extract FILE.dcm OUTDIR: writes the recording's frames as numbered JPEG frame
// files OUTDIR/frame.<n>.jpg as the wizard does, prints the number of frames written, and
// exits 1, leaving OUTDIR as it found it (the frame files of an earlier run whole), when
// the file cannot be extracted. The failure and the warnings are the texts the wizard
// shows: a file that cannot be read is named with what is wrong with it and the reader's
// own text on a detail line.
//
// TERM or INT stops the run as the wizard's stop does: the frames written so far are put
// in place and their number printed, and the program then ends by that signal; one that
// comes while the run waits for OUTDIR (another run holds it to clear it) ends the run
// at once with 0 frames put in place. A run
// killed otherwise leaves its unfinished frames hidden beside their files; a later run
// into OUTDIR removes them (see FrameExtractor::Run).
#include "dicom/core/fileFailure.h"
#include "import/core/frame_extractor.h"

#include <signal.h>

#include <atomic>
#include <iostream>

namespace {

// The TERM or INT received (0: none).
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The run that a signal stops at once (its stop is an atomic store): seen while the run
// waits for its folder, not only as a frame begins.
std::atomic<studyimport::FrameExtractor*> running{nullptr};
static_assert(std::atomic<studyimport::FrameExtractor*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void AskToStop(int signal)
{
    stopSignal.store(signal);
    if (studyimport::FrameExtractor* extractor = running.load())
        extractor->RequestStop();
}

// Ends the program as the signal that stopped it would have, once the run is over.
int Finish(int status)
{
    if (const int signal = stopSignal.load(); signal != 0) {
        std::cout.flush();
        std::cerr.flush();
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: frame-extract FILE.dcm OUTDIR\n";
        return 2;
    }
    const std::string path = argv[1];
    std::string folder = argv[2];
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    std::unique_ptr<studyimport::FrameSource> source;
    try {
        // The wizard's checks before its question, then the recording for the frames.
        const studyimport::DicomSummary summary = studyimport::ReadDicomSummary(path);
        if (!summary.frameCountWarning.empty())
            std::cerr << summary.frameCountWarning << "\n";
        if (!summary.voiLutWarning.empty())
            std::cerr << summary.voiLutWarning << "\n";
        source = studyimport::OpenDicomFrameSource(path);
    } catch (const std::exception&) {
        std::cerr << Halvoran::Varnix::FileFailureText(path, std::current_exception()) << "\n";
        return 1;
    }
    // From here on a signal stops the run; before, nothing is written that it would leave.
    struct sigaction stop {};
    stop.sa_handler = AskToStop;
    stop.sa_flags = SA_RESTART;
    sigemptyset(&stop.sa_mask);
    for (const int signal : {SIGTERM, SIGINT})
        ::sigaction(signal, &stop, nullptr);
    try {
        studyimport::FrameExtractor extractor(std::move(source), studyimport::NewBaselineJpegWriter(), folder, "frame");
        // A signal stops the run where it is: before its first frame (waiting for the
        // folder), nothing is written; later, the frame being written is the last.
        struct Running {
            explicit Running(studyimport::FrameExtractor& extractor) { running.store(&extractor); }
            ~Running() { running.store(nullptr); }
        } const stoppable(extractor);
        if (stopSignal.load() != 0)
            extractor.RequestStop();
        std::cout << extractor.Run() << "\n";
        if (!extractor.DamagedFrames().empty())
            std::cerr << studyimport::DamagedFramesWarning(extractor.DamagedFrames()) << "\n";
        return Finish(0);
    } catch (const std::exception& e) {
        // A frame that cannot be read is the file's failure; one that cannot be written
        // says so itself.
        std::cerr << (Halvoran::Varnix::IsDicomToolkitFailure(std::current_exception())
                          ? Halvoran::Varnix::FileFailureText(path, std::current_exception())
                          : std::string(e.what()))
                  << "\n";
        return Finish(1);
    }
}
