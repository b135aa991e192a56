# Where install.sh puts things and uninstall.sh finds them; sourced by both.
bundle_vst3=ZQ-T42-VCA-Comp.vst3
bundle_lv2=ZQ-T42-VCA-Comp.lv2
command=zq-t42-vca-comp
app_id=audio.orvane.zq-t42-vca-comp

places() { # user | system
    if [ "$1" = system ]; then
        if [ "$(id -u)" != 0 ]; then
            echo "--system works under /usr/local and must run as root (sudo)." >&2
            return 1
        fi
        vst3=/usr/local/lib/vst3
        lv2=/usr/local/lib/lv2
        bin=/usr/local/bin
        share=/usr/local/share
        system_flag=--system
    else
        if [ -z "${HOME:-}" ] || [ ! -d "$HOME" ]; then
            echo "HOME is not set to a folder." >&2
            return 1
        fi
        vst3=$HOME/.vst3
        lv2=$HOME/.lv2
        bin=$HOME/.local/bin
        share=${XDG_DATA_HOME:-$HOME/.local/share}
        system_flag=
    fi
    desktop=$share/applications/$app_id.desktop
    icon=$share/icons/hicolor/512x512/apps/$app_id.png
    record=$share/orvane/zq-t42-vca-comp
    list=$record/installed-files
}
