# How far apt-get install got, from the lines it prints; sourced by install-deps.sh, whose
# logged_progress calls apt_progress with each line. Start with
#   apt_packages="?" apt_download="?" apt_fetched=0 apt_unpacked=0 apt_set_up=0
# apt-get says the sizes before it starts, then a line for each package fetched ("Get:12 ..."),
# unpacked and set up. (Its machine-readable progress, APT::Status-Fd, is not used: with it dpkg
# ran the packages' scripts on a terminal of its own, which a root without /dev/pts lacks.)
apt_progress() {
  case "$1" in
    Get:*) apt_fetched=$((apt_fetched + 1)) ;;
    Unpacking\ *) apt_unpacked=$((apt_unpacked + 1)) ;;
    Setting\ up\ *) apt_set_up=$((apt_set_up + 1)) ;;
    *)
      # Packages upgraded are unpacked and set up as well: a fresh root upgrades a few.
      if [[ $1 =~ ^([0-9]+)\ upgraded,\ ([0-9]+)\ newly\ installed ]]; then
        apt_packages=$((BASH_REMATCH[1] + BASH_REMATCH[2]))
      elif [[ $1 =~ ^Need\ to\ get\ ([^ ]+\ [kMG]?B) ]]; then
        apt_download="${BASH_REMATCH[1]}"
      elif [[ $1 =~ ^After\ this\ operation,\ ([^ ]+\ [kMG]?B)\ of\ additional ]]; then
        progress_note="$apt_packages packages: $apt_download to download, ${BASH_REMATCH[1]} on disk"
      fi
      return 0 ;;
  esac
  if [ "$apt_unpacked" -eq 0 ]; then
    progress="fetched $apt_fetched of $apt_packages packages"
  else
    progress="unpacked $apt_unpacked and set up $apt_set_up of $apt_packages packages"
  fi
}
