#!/bin/sh
# The compiler launcher of the include rule (cmake/IncludeRule.cmake). It runs the compile it is given,
# then reads the dependency file the compiler wrote for it: that file lists every header the compiler
# opened, however the include was spelled (<…>, "../…", through a macro) and through whichever header.
# A header in a folder of the source tree that the target may not include fails the compile, names
# the source and the header, and leaves no object behind, so the next build fails again.
#
# The compile of one source per target (the designated one) also runs the target's own headers through
# the preprocessor, all at once from a generated file that includes each of them, and checks what they
# reach the same way: a header that none of the target's sources includes is held to the rule too.
# Its dependencies join the designated source's, so a change to any header checks them again.
#
# usage: IncludeRule.sh RULE-DIGEST TARGET SOURCE-ROOT BINARY-ROOT ALLOWED HEADERS DESIGNATED COMPILER ARGUMENT...
#   RULE-DIGEST  changes with this script, so that a new rule rebuilds (and so checks) every object
#   ALLOWED      the folders TARGET may include from, relative to SOURCE-ROOT, separated by ":"
#   HEADERS      the generated file including each header of TARGET ("-" when it has none)
#   DESIGNATED   the source whose compile also checks HEADERS
target=$2 root=$3 binary=$4 allowed=$5 headers=$6 designated=$7
shift 7

"$@" || exit

depfile='' object='' source='' previous=''
for argument do
    case $previous in
        -MF) depfile=$argument ;;
        -o) object=$argument ;;
        -c) source=$argument ;;
    esac
    previous=$argument
done
[ -n "$source" ] || exit 0   # not a compile (the compiler was asked for something else)

refuse() {
    rm -f "$object" "$depfile" "$depfile.headers"
    exit 1
}

if [ ! -f "$depfile" ]; then
    echo "include rule: the compiler wrote no dependency file for $source, so $target cannot be checked" >&2
    refuse
fi

# Prints a line for every header in dependency file $1 that the target may not include; fails if any.
# With $2 = "list" it prints instead the file compiled and every file of the source tree it reached,
# each as a continued prerequisite, for another dependency file.
# Dependency files list "object: source header header …" with continuation lines; a space inside a
# name is written "\ ". Relative names are relative to the compiler's working folder, this one.
check() {
    awk -v cwd="$PWD" -v root="$root" -v binary="$binary" -v allowed="$allowed" -v target="$target" \
        -v listing="${2:-}" '
    function normal(path,    parts, count, i, out, depth, kept) {
        if (substr(path, 1, 1) != "/")
            path = cwd "/" path
        count = split(path, parts, "/")
        depth = 0
        for (i = 1; i <= count; i++) {
            if (parts[i] == "" || parts[i] == ".")
                continue
            if (parts[i] == "..") {
                if (depth > 0)
                    depth--
                continue
            }
            kept[++depth] = parts[i]
        }
        out = ""
        for (i = 1; i <= depth; i++)
            out = out "/" kept[i]
        return out
    }
    function inside(path, folder) {
        return substr(path, 1, length(folder) + 1) == folder "/"
    }
    function listed(path) {
        gsub(/ /, "\\\\ ", path)
        printf " %s \\\n", path
    }
    function shown(path) {
        return inside(path, root) ? substr(path, length(root) + 2) : path
    }
    BEGIN {
        count = split(allowed, names, ":")
        for (i = 1; i <= count; i++)
            may[names[i]] = 1
        root = normal(root)
        binary = normal(binary)
    }
    {
        sub(/\\$/, "")
        gsub(/\\ /, "\001")
        for (i = 1; i <= NF; i++) {
            if ($i ~ /:$/)
                continue
            file = $i
            gsub(/\001/, " ", file)
            file = normal(file)
            if (first == "") {
                first = file
                if (listing)
                    listed(file)
                continue
            }
            if (binary != root && inside(file, binary))
                continue   # generated in the build (moc output, recorded digests)
            if (!inside(file, root))
                continue   # the system, Qt and other libraries
            if (listing) {
                if ((getline ignored < file) >= 0)   # not a header the run could not find
                    listed(file)
                close(file)
                continue
            }
            folder = shown(file)
            if (!sub(/\/[^\/]*$/, "", folder))
                folder = "."
            if (!(folder in may)) {
                printf "include rule: %s reaches %s, but %s neither holds nor links %s\n",
                       shown(first), shown(file), target, folder
                failed = 1
            }
        }
    }
    END { exit failed }
    ' "$1"
}

# Runs the compile given after $1 and $2 in dependency mode on file $1, writing dependency file $2.
# A header that cannot be found (one generated later, or one of a library only the including targets
# link, such as Qt for the header-only test helpers) is listed rather than failing the run; -MD would
# make it fail, so it is left out.
dependencies() {
    file=$1 out=$2 previous=''
    shift 2
    for argument do
        shift
        case $previous in
            -c) argument=$file ;;
            -MF) argument=$out ;;
            -o) argument=/dev/null ;;
        esac
        previous=$argument
        case $argument in
            -MD | -MMD) ;;
            *) set -- "$@" "$argument" ;;
        esac
    done
    "$@" -M -MG
}

check "$depfile" >&2 || refuse

if [ "$source" = "$designated" ] && [ -f "$headers" ]; then
    dependencies "$headers" "$depfile.headers" "$@" || refuse
    if ! check "$depfile.headers" >/dev/null; then
        # Name each header that reaches too far, one at a time; should none do so alone, name the
        # generated file that includes them all.
        named=$(sed -n 's/^#include "\(.*\)"$/\1/p' "$headers" | while read -r header; do
            dependencies "$header" "$depfile.one" "$@" 2>/dev/null && check "$depfile.one"
            rm -f "$depfile.one"
        done)
        [ -n "$named" ] && echo "$named" >&2 || check "$depfile.headers" >&2
        refuse
    fi
    # The headers and what they reach in the source tree become dependencies of the designated source,
    # so ninja or make check them again whenever one of them changes.
    { sed '$ s/$/ \\/' "$depfile"; check "$depfile.headers" list; echo; } > "$depfile.merged" &&
        mv -f "$depfile.merged" "$depfile"
    rm -f "$depfile.headers"
fi
exit 0
