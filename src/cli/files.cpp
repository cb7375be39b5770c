// The files of an input's run written from its report.
#include "cli/files.h"

#include "cli/report.h"
#include "platform/outfile.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

namespace spectrel::cli {

namespace {

// Copies the statistics rows, kept in a scratch file while the record is
// read, to their file through the output layer.
bool copy_stats(std::FILE* scratch, const std::string& name, std::FILE* in, const char* in_name)
{
    if (outfile::open(name.c_str(), in, in_name) != outfile::opened::ok) return false;
    std::rewind(scratch);
    char b[1 << 14];
    std::size_t got;
    while ((got = std::fread(b, 1, sizeof b, scratch)) > 0) outfile::write(b, got);
    if (std::ferror(scratch)) {
        outfile::abandon();
        return false;
    }
    return outfile::commit(other_files_order);
}

// Writes text to the output of that name through the output layer.
bool put_file(const std::string& name, const std::string& text, std::FILE* in, const char* in_name)
{
    if (outfile::open(name.c_str(), in, in_name) != outfile::opened::ok) return false;
    outfile::write(text.data(), text.size());
    return outfile::commit(other_files_order);
}

// A folder's full name, without a trailing slash.
std::string full_folder(const std::filesystem::path& p)
{
    std::error_code ec;
    std::string s = std::filesystem::absolute(p, ec).lexically_normal().string();
    if (ec) s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The files of one input written from its report at the end of the run,
// one after another, each put in place whole.
class file_writer {
public:
    file_writer(const options& o, input_report& r, std::FILE* in, const char* in_name, sinks& from,
                std::vector<written_output>& written)
        : o_(o), r_(r), in_(in), in_name_(in_name), from_(from), written_(written)
    {
    }

    // Each channel's files whose PSD went through (its csv PSD file, its
    // statistics, octave bands and spectrogram), then each pair's.
    void write(const outcome& run, const weighting& w)
    {
        for (std::size_t k = 0; k < r_.ch.size(); ++k) {
            channel_report& c = r_.ch[k];
            if (!c.done || c.error || (o_.csv && !put_csv(c))) continue;
            put_stats(c, k);
            put_octaves(c);
            put_srs(c);
            if (!c.spectrogram.empty()) {
                if (!from_.grams[k].write(c.spectrogram, run, w, in_, in_name_)) {
                    // A scratch file that filled is its folder's fault, not
                    // the output's.
                    if (!c.error)
                        c.error = from_.grams[k].scratch_failed()
                                      ? fail_text(from_.grams[k].scratch_folder() +
                                                  ": could not write the spectrogram's scratch file (the folder is "
                                                  "full, or past a file size limit; TMPDIR chooses the folder), so " +
                                                  c.spectrogram + " is not written")
                                      : fail_text(c.spectrogram + ": could not write the spectrogram");
                } else {
                    written_.push_back({c.spectrogram, r_.input});
                }
            }
        }
        for (cross_report& x : r_.cross)
            if (x.told) put_cross(x);
        put_srs_combined();
    }

private:
    // The csv PSD file: with one channel open since the analysis began.
    bool put_csv(channel_report& c)
    {
        if (r_.several) {
            const auto op = outfile::open(c.output.c_str(), in_, in_name_);
            if (op != outfile::opened::ok) {
                c.error = output_refusal(c.output, op);
                return false;
            }
        }
        std::string text;
        print_csv(r_, c, text);
        outfile::write(text.data(), text.size());
        if (!outfile::commit(psd_files_order)) {
            c.error = psd_not_written(c);
            return false;
        }
        if (c.output != "-") written_.push_back({c.output, r_.input});
        return true;
    }

    void put_stats(channel_report& c, std::size_t k)
    {
        std::FILE* scratch = from_.stats[k];
        if (!scratch) return;
        if (std::fflush(scratch) != 0 || std::ferror(scratch)) {
            c.error = fail_text(from_.stat_folder[k] +
                                ": could not write the statistics' scratch file (the folder is full, or past a file "
                                "size limit; TMPDIR chooses the folder), so " +
                                c.stats + " is not written");
            return;
        }
        if (!copy_stats(scratch, c.stats, in_, in_name_))
            c.error = fail_text(c.stats + ": could not write the statistics file");
        else
            written_.push_back({c.stats, r_.input});
    }

    void put_srs(channel_report& c)
    {
        if (c.srs_output.empty() || !c.srs.done) return;
        std::string text;
        print_srs_csv(r_, c, text);
        if (!put_file(c.srs_output, text, in_, in_name_)) {
            if (!c.error) c.error = fail_text(c.srs_output + ": could not write the shock response spectrum");
        } else {
            written_.push_back({c.srs_output, r_.input});
        }
    }

    // The combination across channels: only when every channel's spectrum
    // went through.
    void put_srs_combined()
    {
        if (r_.srs_combined_output.empty() || r_.srs.combined.empty()) return;
        for (const channel_report& c : r_.ch)
            if (!c.srs.done || c.error) return;
        std::string text;
        print_srs_combined_csv(r_, text);
        if (!put_file(r_.srs_combined_output, text, in_, in_name_))
            r_.ch.front().error = fail_text(r_.srs_combined_output + ": could not write the combined shock response spectrum");
        else
            written_.push_back({r_.srs_combined_output, r_.input});
    }

    void put_octaves(channel_report& c)
    {
        if (c.octave_output.empty()) return;
        std::string text;
        print_octave_csv(r_, c, text);
        if (!put_file(c.octave_output, text, in_, in_name_)) {
            if (!c.error) c.error = fail_text(c.octave_output + ": could not write the octave band file");
        } else {
            written_.push_back({c.octave_output, r_.input});
        }
    }

    void put_cross(cross_report& x)
    {
        if (r_.ch[static_cast<std::size_t>(x.a)].error || r_.ch[static_cast<std::size_t>(x.b)].error) {
            x.error = fail_text(x.output + ": not written, as a PSD of its pair was not");
            return;
        }
        std::string text;
        print_cross_csv(r_, x, text);
        if (!put_file(x.output, text, in_, in_name_)) {
            x.error = fail_text(x.output + ": could not write the cross-spectrum file");
            return;
        }
        x.done = true;
        written_.push_back({x.output, r_.input});
    }

    const options& o_;
    input_report& r_;
    std::FILE* in_;
    const char* in_name_;
    sinks& from_;
    std::vector<written_output>& written_;
};

}  // namespace

std::string scratch_folder_for(const std::string& output)
{
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && *tmp) return full_folder(tmp);
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(output, ec);
    return full_folder(ec ? std::filesystem::path(".") : full.parent_path());
}

namespace {

// A scratch file for `output` in its scratch folder; where that is the
// output's own folder and no file can be made there (a device's, /dev),
// in /tmp. folder gets the folder used.
std::FILE* open_scratch(const std::string& output, std::string& folder)
{
    folder = scratch_folder_for(output);
    std::FILE* f = outfile::scratch_file(folder.c_str());
    const char* tmp = std::getenv("TMPDIR");
    if (!f && !(tmp && *tmp)) {
        const std::string fallback = full_folder("/tmp");
        if ((f = outfile::scratch_file(fallback.c_str()))) folder = fallback;
    }
    return f;
}

}  // namespace

failure ready_sinks(sinks& to, const input_report& r, std::FILE* in, const char* in_name, std::int64_t segments,
                    std::int32_t nlines)
{
    std::map<std::string, std::int64_t> need;
    for (std::size_t k = 0; k < r.ch.size(); ++k) {
        const channel_report& c = r.ch[k];
        if (c.spectrogram.empty()) continue;
        std::string folder;
        std::FILE* f = open_scratch(c.spectrogram, folder);
        if (!to.grams[k].start(f, folder))
            return fail_text(folder + ": cannot make a scratch file for the spectrogram " + c.spectrogram +
                             " here (TMPDIR chooses the folder)");
        if (segments > 0) need[folder] += segments * spectrogram_writer::bytes_per_segment(nlines);
    }
    // The spectrograms' scratch files, when the count of segments is known:
    // all of them in a folder must fit in its free space.
    for (const auto& [folder, bytes] : need) {
        const std::int64_t room = outfile::free_bytes(folder.c_str());
        if (room >= 0 && bytes > room)
            return fail_text(folder + ": no room for the spectrogram's scratch file: it needs " + std::to_string(bytes) +
                             " bytes there, the folder has " + std::to_string(room) +
                             " free (TMPDIR chooses the folder)");
    }
    for (std::size_t k = 0; k < r.ch.size(); ++k) {
        const channel_report& c = r.ch[k];
        if (c.stats.empty()) continue;
        std::string folder;
        to.stats[k] = open_scratch(c.stats, folder);
        to.stat_folder[k] = folder;
        if (!to.stats[k])
            return fail_text(folder + ": cannot make a scratch file for the statistics " + c.stats +
                             " here (TMPDIR chooses the folder)");
        std::fputs(stats_header, to.stats[k]);
    }
    for (const channel_report& c : r.ch) {
        if (c.output == "-") {
            outfile::open_stdout();
            continue;
        }
        if (r.several) continue;
        const auto op = outfile::open(c.output.c_str(), in, in_name);
        if (op != outfile::opened::ok) {
            outfile::abandon();
            return output_refusal(c.output, op);
        }
    }
    return {};
}

void write_files(const options& o, input_report& r, std::FILE* in, const char* in_name, sinks& from,
                 std::vector<written_output>& written, const outcome& run, const weighting& w)
{
    file_writer(o, r, in, in_name, from, written).write(run, w);
}

}  // namespace spectrel::cli
