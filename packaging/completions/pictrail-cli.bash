# bash completion for pictrail-cli: its options, the values of those that take a fixed set,
# and file or folder names for the rest.
_pictrail_cli()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
    -f | --format)
        COMPREPLY=($(compgen -W 'JPG PNG GIF WEBP TIFF AVIF JXL' -- "${cur^^}"))
        return
        ;;
    --metadata)
        COMPREPLY=($(compgen -W 'keep no-location strip' -- "$cur"))
        return
        ;;
    --engine)
        COMPREPLY=($(compgen -W 'tools fast' -- "$cur"))
        return
        ;;
    -o | --output)
        COMPREPLY=($(compgen -d -- "$cur"))
        return
        ;;
    --files-from)
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
    -q | --quality | --width | --height | -j | --jobs | --shard | --max-size)
        # A number of the user's.
        COMPREPLY=()
        return
        ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--format --quality --width --height --output --jobs
            --files-from --null --shard --json --settings --quiet --keep-structure --engine
            --metadata --keep-dates --strict --max-size --help --help-all --version' -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _pictrail_cli pictrail-cli
