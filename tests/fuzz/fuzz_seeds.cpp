// Writes the starting corpus of every harness below the given directory,
// one subdirectory per harness, from the repository builder and the
// program's own settings writer.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "FuzzRepository.h"
#include "FuzzSettings.h"
#include "TempDir.h"

namespace {

class Corpus
{
public:
    Corpus(const std::string &base, const std::string &name) : dir(base + "/" + name)
    {
        std::filesystem::create_directories(dir);
    }
    void add(const std::string &content)
    {
        std::ofstream(dir + "/seed-" + std::to_string(count++), std::ios::binary | std::ios::trunc) << content;
    }

private:
    std::string dir;
    int count = 0;
};

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string joined(const std::vector<std::string> &words)
{
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
        text += (i ? std::string(1, '\0') : std::string()) + words[i];
    return text;
}

void repository_seeds(const std::string &base)
{
    Corpus corpus(base, "repository");
    RepoBuilder small;
    small.distributive(1, "Server").component(220, "Management server", {{"major_package", "zem-mn"}});
    small.branch("main").update("1.0", "1", "major minor").carries(220, "1.0", "1");
    small.package(220, 1, "zem-mn-1.0-1.i386.rpm", {{"md5", "00"}});
    const std::vector<std::string> &files = fuzzed_repository_files();
    TempDir full, little;
    fuzzed_repository().write(full.path(), RepoBuilder::Layout::remote);
    small.write(little.path(), RepoBuilder::Layout::remote);
    for (size_t i = 0; i < files.size(); ++i) {
        for (const TempDir *tree : {&full, &little}) {
            std::string path = tree->path() + "/" + RepoBuilder::path_of(files[i], RepoBuilder::Layout::remote);
            if (std::filesystem::exists(path))
                corpus.add(std::string(1, static_cast<char>(i)) + read_file(path));
        }
    }
}

void settings_seeds(const std::string &base)
{
    Corpus corpus(base, "settings");
    TempDir dir;
    OpenTextConfig config(dir.path());
    config.set_product("zem");
    const std::vector<std::pair<std::string, std::string>> values = {
        {"repository", "http://user:secret@127.0.0.1:8080/repo"}, {"downloaddir", "/var/opt/zem/downloads"},
        {"password", "p&<ss>"}, {"proxy", "127.0.0.1:3128"}, {"components", "220 221"},
        {"vt", "kvm"}, {"action", "install"}, {"name with spaces", " value\twith\nbreaks "},
    };
    for (const auto &value : values) {
        config.set_value(value.first, value.second);
        config.save_text_config(dir.path().c_str());
        corpus.add(read_file(config.get_config_file(dir.path().c_str())));
    }
}

void command_line_seeds(const std::string &base)
{
    Corpus corpus(base, "command_line");
    const std::vector<std::vector<std::string>> lines = {
        {"--install", "-r", "http://127.0.0.1/repo", "-d", "/tmp/downloads", "-v", "10"},
        {"--list", "batch_mode=kqup2date", "--nodeps", "--vt", "kvm"},
        {"--uninstall", "-c", "220 221", "--os_distributive_path", "/mnt"},
        {"-r", "cached", "--update", "1.1-1", "--logdir", "/tmp/log"},
        {"repository=cached", "password=secret", "--install", "--list"},
        {"-h"},
        {"-v"},
        {"=value", "name="},
    };
    for (const auto &words : lines) {
        corpus.add("\1" + joined(words));
        corpus.add(std::string(1, '\0') + joined(words));
    }
}

void markup_seeds(const std::string &base)
{
    Corpus corpus(base, "markup");
    corpus.add("<C></B>Title<!B>\n<R>right\n<L>left\tafter a tab");
    corpus.add("<I=4>indented </U>under<!U> </16>colour<!16>");
    corpus.add("<B=Note>text after the bullet\n\\<not a tag\\");
    corpus.add("<#UL><#HL(10)><#UR>\n<#VL>  <#VL(2)>\n<#LL><#HL(99999)><#LR>");
    corpus.add("</B/U/R/5>all</!B!U!R!5>none<#DI#BU#XX>");
    corpus.add("<F=/etc/hostname>\n<F=>\n<F=/a/b,c,d>");
}

void package_name_seeds(const std::string &base)
{
    Corpus corpus(base, "package_name");
    for (const char *name : {"zem-mn-1.0-1.i386.rpm", "dir/sub/zem-console-1.1.1-2.noarch.rpm",
                             "c:\\files\\zem-2.0-1.el5.x86_64.rpm", "a-b-c", "no-dashes.rpm", "-1-2.", "x.y-1-2"})
        corpus.add(name);
}

void version_seeds(const std::string &base)
{
    Corpus corpus(base, "version");
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"1.0-1", "1.0-2"}, {"1.10-1", "1.9-1"}, {"1.0a-1", "1.0-1"}, {"2010.01.01-1", "2010.1.1-1"},
        {"1..0-001", "1.0-1"}, {"alpha-1", "1-alpha"}, {"-1", "1-"},
    };
    for (size_t i = 0; i < pairs.size(); ++i)
        corpus.add(std::string(1, static_cast<char>(i)) + pairs[i].first + std::string(1, '\0') + pairs[i].second);
}

void batch_records_seeds(const std::string &base)
{
    Corpus corpus(base, "batch_records");
    // Call bytes: 0 finish, 1 long operation, 2 stage (+7: level 1), 3 download,
    // 4 install, 5 update list (+7 per update), 6 error.
    const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
        {std::string("\2\x03\x04\x00\x13", 5), {"Reading the repository", "1.1-1", "1.1-1", "First", "1.2-1", "Second"}},
        {"\x01\x09\x06", {"Checking", "Sub-stage", "Provided repository is for product other, not for zem"}},
        {"\x12\x0c\x04", {"> 1.0-1", "A & B <c>", "1.0-1"}},
        {"\x06\x06", {"", "line one\nline two"}},
    };
    for (const auto &run : runs) {
        std::vector<std::string> parts{run.first};
        parts.insert(parts.end(), run.second.begin(), run.second.end());
        corpus.add(joined(parts));
    }
}

}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " DIR\n";
        return 2;
    }
    std::string base = argv[1];
    silence_xml_errors();
    repository_seeds(base);
    settings_seeds(base);
    command_line_seeds(base);
    markup_seeds(base);
    package_name_seeds(base);
    version_seeds(base);
    batch_records_seeds(base);
    return 0;
}
