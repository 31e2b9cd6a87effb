/*
 * Finds outside tools by paths fixed at configure time, runs them as child processes with their
 * standard output captured, and uses cjpeg and djpeg to make test JPEGs and decode them. runTool
 * is the one runner. makeJpeg writes a gradient PPM into the temporary folder and hands it to
 * cjpeg, and decodePixels writes the JPEG out and returns djpeg's PNM output.
 */
#include "Tools.h"

#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace stereo {
namespace testing {

std::string toolPath(const std::string& name) {
    // The paths come from build definitions; a value that is empty or contains NOTFOUND is treated
    // as a missing tool.
    static const std::map<std::string, std::string> kTools = {
        {"exiftool", VISTREL_TOOL_EXIFTOOL}, {"exiv2", VISTREL_TOOL_EXIV2},     {"cjpeg", VISTREL_TOOL_CJPEG},
        {"djpeg", VISTREL_TOOL_DJPEG},       {"jpegtran", VISTREL_TOOL_JPEGTRAN}, {"pngcheck", VISTREL_TOOL_PNGCHECK},
        {"pngtopnm", VISTREL_TOOL_PNGTOPNM}, {"md5sum", VISTREL_TOOL_MD5SUM},
    };
    auto it = kTools.find(name);
    // A name not in the table is reported as a missing tool, not an error.
    if (it == kTools.end()) return std::string();
    const std::string& path = it->second;
    return path.empty() || path.find("NOTFOUND") != std::string::npos ? std::string() : path;
}

bool inCi() {
    const char* ci = getenv("CI");
    // Only the exact value "true" counts.
    return ci != nullptr && std::string(ci) == "true";
}

ToolResult runTool(const std::vector<std::string>& argv) {
    ToolResult result;
    // argv[0] is a tool name looked up in the table, not a path, and at() throws on an empty
    // vector; a missing tool returns status -1 without forking.
    const std::string path = toolPath(argv.at(0));
    if (path.empty()) return result;
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) return result;
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipefd[0]);
        close(pipefd[1]);
        return result;
    }
    if (pid == 0) {
        dup2(pipefd[1], STDOUT_FILENO);
        // Stdin comes from /dev/null as well, so a tool never waits for input.
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, STDERR_FILENO);
            dup2(devnull, STDIN_FILENO);
        }
        std::vector<char*> args;
        // The resolved path replaces the tool name as the child's argv[0].
        args.push_back(const_cast<char*>(path.c_str()));
        for (size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
        args.push_back(nullptr);
        execv(path.c_str(), args.data());
        _exit(127);
    }
    close(pipefd[1]);
    char chunk[65536];
    // All output is read before waiting, so a tool that fills the pipe is never blocked by a
    // parent that is waiting for it to exit; EINTR retries the read, and any other error ends it.
    for (;;) {
        const ssize_t n = read(pipefd[0], chunk, sizeof chunk);
        if (n > 0) {
            result.out.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(pipefd[0]);
    int status = 0;
    // Retries only when interrupted by a signal.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A tool ended by a signal reports -1, the same as one that never ran.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

Bytes makeJpeg(const TempDir& dir, int width, int height, const std::vector<std::string>& cjpegOptions) {
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Red runs from 0 to 255 across the image and green from 0 to 255 down it, so width 3
            // gives red 0, 127 and 255; a width or height of 1 divides by 1 and gives 0. Blue,
            // (x+y)*4, wraps modulo 256 in the char.
            ppm.push_back(static_cast<char>(x * 255 / (width > 1 ? width - 1 : 1)));
            ppm.push_back(static_cast<char>(y * 255 / (height > 1 ? height - 1 : 1)));
            ppm.push_back(static_cast<char>((x + y) * 4));
        }
    const std::string in = dir.file("gradient.ppm");
    const std::string out = dir.file("gradient.jpg");
    writeFile(in, bytesOf(ppm));
    std::vector<std::string> argv = {"cjpeg"};
    argv.insert(argv.end(), cjpegOptions.begin(), cjpegOptions.end());
    // The options come first, then -outfile, then the input file last, as cjpeg takes its switches
    // before the file name.
    argv.insert(argv.end(), {"-outfile", out, in});
    // Any failure of cjpeg returns empty bytes rather than reading the output file.
    if (runTool(argv).status != 0) return Bytes();
    return readFile(out);
}

std::string decodePixels(const TempDir& dir, const Bytes& jpeg) {
    // The file name is fixed, so each call on the same folder overwrites the previous input.
    const std::string path = dir.file("decode-me.jpg");
    writeFile(path, jpeg);
    const ToolResult r = runTool({"djpeg", "-pnm", path});
    // A failed decode gives an empty string.
    return r.status == 0 ? r.out : std::string();
}

}  // namespace testing
}  // namespace stereo
