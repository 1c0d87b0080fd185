# Sourced by the fetch scripts: a private apt configuration in a work
# folder, with its own source list (the caller writes DIR/sources.list),
# lists and cache, so that packages of other suites or architectures can
# be downloaded while the system's apt sources and state stay as they are.
#
#   private_apt DIR     sets apt_opts, the options for apt-get
private_apt() {
  mkdir -p "$1/lists/partial" "$1/cache/archives/partial" "$1/parts"
  apt_opts=(
    -o "Dir::Etc::SourceList=$1/sources.list"
    -o "Dir::Etc::SourceParts=$1/parts"
    -o "Dir::State::Lists=$1/lists"
    -o "Dir::Cache=$1/cache"
    -o "APT::Get::List-Cleanup=0"
    -o "APT::Sandbox::User=root"
  )
}
