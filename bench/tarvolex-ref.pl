#!/usr/bin/perl
# The conversion that tarvolex does, written in Perl, as the benchmarks' yardstick and as a
# second opinion on its output: the same command line, the same lines read the same way, the
# same rules of the same rule file, the same bytes written.
#
# usage: tarvolex-ref.pl src.dsl dst.txt [rules.cfg]
#
# Everything works on bytes, one character per byte, as the tool's rules see them. The rule
# file is read with JSON::PP after its /* */ and // comments are taken out, and each rule
# becomes Perl code once, before the first line is read:
#   - a plain rule replaces each occurrence of its pattern by its replacement, left to right,
#     without overlaps;
#   - a regular expression (QRegExp syntax) is rewritten into a Perl one: "^" and "$" hold at
#     the ends of the text only, "." is any character, \d \s \w \b and their negations take the
#     Latin-1 meaning Qt gives them, every class lists its bytes, and the minimal flag makes
#     every quantifier lazy. In the replacement, \1 to \9 stand for the groups that the pattern
#     has (any of \1..\9 once it has ten or more); everything else is literal. Matches are
#     searched for as Qt does it: the longest match at the leftmost place where one starts (the
#     shortest in minimal mode; Perl tries every way to match where alternatives or a repeated
#     group make several possible), after an empty match the search moves on by one character,
#     "^" holds for the first search only, and with back-references each match is replaced in
#     place before the next search. A pattern that can't be translated matches nothing, as an
#     invalid QRegExp does.
#
# Card reading ("dsl_cards") takes comments out, shares a card's body among its headwords, reads
# sub-entries ("@ headword") and "~" and "^~" in body lines; the variants of "dsl_variants" are
# not reproduced, since no bundled rule file asks for them. Nor is the Unicode mode ("unicode"):
# rules see bytes here, and the bundled rule files write the same bytes in either model on the
# generated corpus, which every comparison with cmp holds them to.
#
# What this translation does not reproduce (no bundled rule depends on it):
#   - Which texts the groups capture when several ways of matching give the longest match: the
#     first that Perl's backtracking finds is kept.
#   - Without back-references Qt replaces 2047 matches at a time and searches on in the changed
#     text; only a \b right after such a batch can tell the difference.
#   - QRegExp's reading of unusual syntax: a quantifier with nothing to repeat or directly after
#     another one, "{" that starts no valid quantifier, \B or a back-reference inside a class
#     and a back-reference to a group that doesn't exist are taken as invalid here; a
#     back-reference in the pattern reads all the digits that follow the backslash.
#   - A rule file that is not valid UTF-8 is refused (JSON::PP decodes it), where the tool
#     takes its strings' bytes as they are; a raw byte 0xB2, 0xB3 or 0xB9 right after a
#     backslash (only possible in such a file) would be a digit for Qt.
use strict;
use warnings;
use JSON::PP ();
use B ();

# With --first-match every pattern is matched the Perl way, taking the first match that
# backtracking finds instead of looking for the longest. That is how a Perl author would write
# these rules, and it is much faster where a pattern has alternatives; the output is the same
# whenever no alternative ends a match early that a longer one would extend, which the
# benchmarks check with cmp.
our $firstMatch = @ARGV && $ARGV[0] eq '--first-match' ? shift @ARGV : '';
@ARGV == 2 || @ARGV == 3 or die "usage: $0 [--first-match] src.dsl dst.txt [rules.cfg]\n";
my ($inputPath, $outputPath, $ruleFilePath) = @ARGV;
$ruleFilePath //= 'tarvolex.cfg';

my $rules = loadRuleFile($ruleFilePath);
my $wordRules = ruleSetCode($rules, 'word_part_replace');
my $lineRules = ruleSetCode($rules, 'dsl_translation_line_replace');
my $blockRules = ruleSetCode($rules, 'translation_part_replace');
my $cards = ref $rules eq 'HASH' && JSON::PP::is_bool($rules->{dsl_cards}) && $rules->{dsl_cards};

open my $input, '<:raw', $inputPath or die "can't read $inputPath: $!\n";
open my $output, '>:raw', $outputPath or die "can't write $outputPath: $!\n";
my $headwords = $cards ? convertCards($input, $output) : convertEntries($input, $output);
close $output or die "can't write $outputPath: $!\n";
print "Done (processed $headwords words)\n";
exit 0;

sub convertEntries {
    my ($in, $out) = @_;
    my $headword;
    my $translation = '';
    my $count = 0;
    my $first = 1;
    local $/ = "\n";
    while (defined(my $line = <$in>)) {
        if ($first) {
            $line =~ s/\A\xEF\xBB\xBF//;
            $first = 0;
        }
        chop $line if substr($line, -1) eq "\n";
        next if substr($line, 0, 1) eq '#';
        chop $line if substr($line, -1) eq "\r";
        next if $line eq '';
        my $isTranslation = substr($line, 0, 1) eq "\t";
        # The text of a line ends at its first NUL byte.
        $line =~ s/\0.*//s;
        if ($isTranslation) {
            $_->($line) for @$lineRules;
            $translation .= $line;
            next;
        }
        writeEntry($out, $headword, $translation) if defined $headword;
        $translation = '' if defined $headword;
        $_->($line) for @$wordRules;
        $headword = "$line  ";
        ++$count;
    }
    writeEntry($out, $headword, $translation) if defined $headword;
    return $count;
}

# With "dsl_cards": comments "{{...}}" go first, across lines; headword lines in a row share the
# body lines after them, a body line starts with spaces or TABs (one TAB for the rules), and an
# unescaped "~" in it is the card's first headword without the braces of its unsorted parts.
sub convertCards {
    my ($in, $out) = @_;
    my (@headwords, @body);
    # Each sub-entry as its headword and its body lines.
    my @subEntries;
    my $inSubEntry = 0;
    my $cardHasBody = 0;
    my $count = 0;
    my $first = 1;
    my $inComment = 0;
    # The text of a line whose comment runs on past its end, and whether it held one.
    my ($joined, $commented) = ('', 0);
    local $/ = "\n";
    while (1) {
        my $line = <$in>;
        if (!defined $line) {
            # A comment left open runs to the end of the source; the text before it is a line.
            last if $joined eq '';
            ($line, $joined) = ($joined, '');
        } else {
            if ($first) {
                $line =~ s/\A\xEF\xBB\xBF//;
                $first = 0;
            }
            $commented = 1 if removeComments($line, $inComment);
            if ($inComment) {
                $joined .= $line;
                next;
            }
            $line = $joined . $line;
            $joined = '';
        }
        my $hadComment = $commented;
        $commented = 0;
        chop $line if substr($line, -1) eq "\n";
        next if substr($line, 0, 1) eq '#';
        chop $line if substr($line, -1) eq "\r";
        next if $line eq '';
        # A body line that a comment has left blank is no line.
        next if $hadComment && $line =~ /\A[\t ]+\z/;
        if ($line =~ /\A[\t ]/) {
            $line =~ s/\A[\t ]+/\t/;
            $line =~ s/\0.*//s;
            $cardHasBody = 1 if @headwords;
            # "@ headword" opens a sub-entry, "@" alone closes the one open; paragraph tags may
            # stand before the "@".
            if ($line =~ /\A\t(?:\[\/?(?:m[0-9]?|\*)\][\t ]*)*@[\t ]*(.*?)[\t ]*\z/s && ($1 ne '' || $inSubEntry)) {
                $inSubEntry = $1 ne '';
                push @subEntries, [$1, []] if $inSubEntry;
                next;
            }
            push @{$inSubEntry ? $subEntries[-1][1] : \@body}, $line;
            next;
        }
        if ($cardHasBody) {
            writeCard($out, \@headwords, \@body, \@subEntries);
            @headwords = ();
            @body = ();
            @subEntries = ();
            $cardHasBody = 0;
        }
        $inSubEntry = 0;
        push @headwords, $line;
        ++$count;
    }
    writeCard($out, \@headwords, \@body, \@subEntries) if @headwords;
    return $count;
}

# Takes the comments out of `line` (its first argument, changed in place), the second telling
# whether a comment is open as it begins and, on return, as it ends. "{{" opens a comment unless
# a backslash escapes its first brace; the first "}}" after it closes it. True when it took any.
sub removeComments {
    my $took = 0;
    my ($kept, $at) = ('', 0);
    while ($at < length $_[0]) {
        if ($_[1]) {
            my $close = index($_[0], '}}', $at);
            $took = 1;
            if ($close < 0) {
                $at = length $_[0];
                last;
            }
            $at = $close + 2;
            $_[1] = 0;
            next;
        }
        pos($_[0]) = $at;
        $_[0] =~ /\G((?:[^\\{]|\\.|\\\z|\{(?!\{))*)/gs;
        $kept .= $1;
        $at = pos($_[0]);
        if ($at < length $_[0]) {
            $_[1] = 1;
            $at += 2;
        }
    }
    $_[0] = $kept;
    return $took;
}

# The entry lines of a card, then those of each of its sub-entries. In a body line, and in a
# headword line after the first, "~" stands for the card's first headword without the braces of
# its unsorted parts, "^~" for it with the case of its first letter changed.
sub writeCard {
    my ($out, $headwords, $body, $subEntries) = @_;
    (my $tilde = $headwords->[0]) =~ s/\0.*//s;
    $tilde =~ s/(\\.)|[{}]/defined $1 ? $1 : ''/gse;
    my $flipped = $tilde =~ /\A[a-z]/ ? ucfirst $tilde : lcfirst $tilde;
    my $withTilde = sub {
        $_[0] =~ s/(\\.)|(\^)?~/defined $1 ? $1 : defined $2 ? $flipped : $tilde/gse if index($_[0], '~') >= 0;
    };
    my $translation = '';
    for my $bodyLine (@$body) {
        my $text = $bodyLine;
        $withTilde->($text);
        $_->($text) for @$lineRules;
        $translation .= $text;
    }
    for my $i (0 .. $#$headwords) {
        (my $headword = $headwords->[$i]) =~ s/\0.*//s;
        $withTilde->($headword) if $i > 0;
        $_->($headword) for @$wordRules;
        writeEntry($out, "$headword  ", $translation);
    }
    writeCard($out, [$_->[0]], $_->[1], []) for @$subEntries;
}

sub writeEntry {
    my ($out, $headword, $translation) = @_;
    $translation .= "\n";
    $_->($translation) for @$blockRules;
    my $entry = $headword . $translation;
    $entry =~ s/\n/\r\n/g;
    print $out $entry or die "can't write $outputPath: $!\n";
}

# --- The rule file ---

sub loadRuleFile {
    my ($path) = @_;
    open my $file, '<:raw', $path or die "can't read $path: $!\n";
    my $text = do { local $/; <$file> };
    close $file;
    # Comments go, strings stay as they are.
    $text =~ s{("(?:[^"\\]|\\.)*")|/\*.*?\*/|//[^\r\n]*}{defined $1 ? $1 : ' '}gse;
    my $document = JSON::PP->new->utf8->allow_nonref->decode($text);
    defined $document && ref $document ne 'HASH'
        and die "Wrong rule file $path: the document is not an object of rule sets\n";
    return $document;
}

# The rule set under `key` as a list of subs that each rewrite their argument in place.
sub ruleSetCode {
    my ($document, $key) = @_;
    return [] unless ref $document eq 'HASH' && ref $document->{$key} eq 'ARRAY';
    my @code;
    for my $rule (@{$document->{$key}}) {
        my @elements = ref $rule eq 'ARRAY' ? @$rule : ();
        my ($pattern, $replacement, $kind) = map { elementText($_) } @elements[0 .. 2];
        my $minimal = elementTruth($elements[3]);
        my $sub = $kind eq 'regexp' ? regExpRuleCode($pattern, $replacement, $minimal)
                                    : plainRuleCode($pattern, $replacement);
        push @code, $sub if $sub;
    }
    return \@code;
}

sub isString {
    my ($value) = @_;
    return defined $value && !ref $value && (B::svref_2object(\$value)->FLAGS & B::SVp_POK());
}

# A string is its bytes up to the first NUL, true and false are their names, anything else is
# empty.
sub elementText {
    my ($value) = @_;
    if (JSON::PP::is_bool($value)) {
        return $value ? 'true' : 'false';
    }
    return '' unless isString($value);
    my $bytes = $value;
    utf8::encode($bytes);
    $bytes =~ s/\0.*//s;
    return $bytes;
}

sub elementTruth {
    my ($value) = @_;
    return 0 unless defined $value;
    return $value ? 1 : 0 if JSON::PP::is_bool($value);
    return @$value ? 1 : 0 if ref $value eq 'ARRAY';
    return %$value ? 1 : 0 if ref $value eq 'HASH';
    return elementText($value) ne '' ? 1 : 0 if isString($value);
    return $value != 0 ? 1 : 0;
}

sub plainRuleCode {
    my ($pattern, $replacement) = @_;
    return undef if $pattern eq $replacement;
    # An empty pattern occurs before every character and at the end.
    my $re = $pattern eq '' ? qr/(?:)/ : qr/\Q$pattern\E/;
    return sub { $_[0] =~ s/$re/$replacement/g };
}

# --- Regular expression rules ---

sub regExpRuleCode {
    my ($pattern, $replacement, $minimal) = @_;
    my $rule = eval {
        my $atStart = translateRegExp($pattern, $minimal, 1);
        my $later = translateRegExp($pattern, $minimal, 0);
        my %rule = (first => qr/$atStart->{perl}/, rest => qr/$later->{perl}/,
                    groups => $atStart->{groups}, longest => !$minimal,
                    ambiguous => $firstMatch ? 0 : $atStart->{ambiguous});
        if ($rule{ambiguous}) {
            use re 'eval';
            my $all = '(?{ main::recordMatch() })(*FAIL)';
            $rule{firstAll} = qr/\G(?:$atStart->{perl})$all/;
            $rule{restAll} = qr/\G(?:$later->{perl})$all/;
        }
        $rule{fast} = $atStart->{minLength} > 0 && !$rule{ambiguous};
        $rule{lookBehind} = $atStart->{wordBoundary};
        \%rule;
    };
    return undef unless defined $rule;
    my @parts = replacementParts($replacement, $rule->{groups});
    my $withGroups = grep { ref } @parts;
    my $first = $rule->{first};

    # Matches that can't be empty are found by Perl's s///g where Qt finds them, as long as the
    # first match that Perl's backtracking finds is the longest (or shortest) one; only a word
    # boundary could tell whether the text before a match was already replaced.
    if ($rule->{fast} && !($withGroups && $rule->{lookBehind})) {
        return sub { $_[0] =~ s/$first/$replacement/g } unless $withGroups;
        my $expression = join '', map {
            ref $_ ? "\${$$_}" : join('', map { sprintf '\\x%02X', ord } split //, $_)
        } @parts;
        my $sub = eval "sub { no warnings 'uninitialized'; \$_[0] =~ s/\$first/$expression/g }";
        die $@ unless $sub;
        return $sub;
    }
    return $withGroups ? sub { replaceInPlace($_[0], $rule, \@parts) }
                       : sub { replaceFound($_[0], $rule, $replacement) };
}

# The replacement as literal texts and references (a reference to a group's number).
sub replacementParts {
    my ($replacement, $groups) = @_;
    my @parts;
    my $literal = '';
    for (my $i = 0; $i < length $replacement; ++$i) {
        my $c = substr($replacement, $i, 1);
        my $next = substr($replacement, $i + 1, 1);
        if ($c eq '\\' && $next =~ /\A[1-9]\z/ && ($groups > 9 || $next <= $groups)) {
            push @parts, $literal if $literal ne '';
            push @parts, \(my $group = $next + 0);
            $literal = '';
            ++$i;
        } else {
            $literal .= $c;
        }
    }
    push @parts, $literal if $literal ne '';
    return @parts;
}

our ($bestEnd, $bestCaptures, $longest);

# Called for every way in which an ambiguous pattern matches at one place: keeps the longest
# match (the shortest in minimal mode) and the first groups found for it.
sub recordMatch {
    my $end = pos();
    return if defined $bestEnd && ($longest ? $end <= $bestEnd : $end >= $bestEnd);
    $bestEnd = $end;
    $bestCaptures = [@{^CAPTURE}];
}

# The first match at or after `index` in ${$text}, as QRegExp finds it: its start, its end and
# its groups' texts. `later` is true for every search of a replacement but the first.
sub search {
    my ($rule, $later, $text, $index) = @_;
    pos($$text) = $index;
    $$text =~ /$rule->{$later ? 'rest' : 'first'}/g or return;
    my $start = $-[0];
    if (!$rule->{ambiguous}) {
        return ($start, $+[0], [map { defined $-[$_] ? substr($$text, $-[$_], $+[$_] - $-[$_]) : undef }
                                1 .. $rule->{groups}]);
    }
    local ($bestEnd, $bestCaptures);
    local $longest = $rule->{longest};
    pos($$text) = $start;
    $$text =~ /$rule->{$later ? 'restAll' : 'firstAll'}/g;
    return ($start, $bestEnd, $bestCaptures);
}

# Every match in the text as it was, each replaced by the same literal text.
sub replaceFound {
    my (undef, $rule, $replacement) = @_;
    my $text = $_[0];
    my $length = length $text;
    my ($result, $last, $index, $later) = ('', 0, 0, 0);
    while ($index <= $length) {
        my ($start, $end) = search($rule, $later, \$text, $index) or last;
        $result .= substr($text, $last, $start - $last) . $replacement;
        $last = $end;
        $index = $end == $start ? $end + 1 : $end;
        $later = 1;
    }
    $_[0] = $result . substr($text, $last);
}

# Each match replaced in place, with its groups, before the search goes on after the inserted
# text.
sub replaceInPlace {
    my (undef, $rule, $parts) = @_;
    my ($index, $later) = (0, 0);
    while ($index <= length $_[0]) {
        my ($start, $end, $captures) = search($rule, $later, \$_[0], $index) or last;
        my $inserted = join '', map { !ref $_ ? $_ : $captures->[$$_ - 1] // '' } @$parts;
        substr($_[0], $start, $end - $start) = $inserted;
        $index = $start + length $inserted;
        ++$index if $end == $start;
        $later = 1;
    }
}

# Latin-1 classes as Qt defines them for its characters.
my %classes;
BEGIN {
    my %members = (
        d => [48 .. 57],
        s => [9 .. 13, 32, 0x85, 0xA0],
        w => [48 .. 57, 65 .. 90, 95, 97 .. 122, 0xAA, 0xB2, 0xB3, 0xB5, 0xB9, 0xBA, 0xBC .. 0xBE,
              0xC0 .. 0xD6, 0xD8 .. 0xF6, 0xF8 .. 0xFF],
    );
    for my $name (keys %members) {
        my %in = map { $_ => 1 } @{$members{$name}};
        $classes{$name} = [sort { $a <=> $b } keys %in];
        $classes{uc $name} = [grep { !$in{$_} } 0 .. 255];
    }
}

sub classText {
    my @bytes = sort { $a <=> $b } @_;
    return '(?!)' unless @bytes;
    my $text = '';
    for (my $i = 0; $i < @bytes; ++$i) {
        my $j = $i;
        ++$j while $j + 1 < @bytes && $bytes[$j + 1] == $bytes[$j] + 1;
        $text .= sprintf '\\x%02X', $bytes[$i];
        $text .= sprintf '-\\x%02X', $bytes[$j] if $j > $i;
        $i = $j;
    }
    return "[$text]";
}

sub literalText {
    my ($code) = @_;
    return '(?!)' if $code > 255;
    return sprintf '\\x%02X', $code;
}

# The QRegExp `pattern` as Perl regular expression text, with the number of its groups, the
# length of its shortest match and whether it tests word boundaries. `atStart` says whether
# "^" can match (the first search of a replacement).
sub translateRegExp {
    my ($pattern, $minimal, $atStart) = @_;
    my $state = {text => $pattern, at => 0, minimal => $minimal, atStart => $atStart, groups => 0,
                 wordBoundary => 0, ambiguous => 0};
    my ($perl, $minLength) = parseAlternatives($state);
    $state->{at} == length $pattern or die "unmatched )\n";
    return {perl => $perl, groups => $state->{groups}, minLength => $minLength,
            wordBoundary => $state->{wordBoundary}, ambiguous => $state->{ambiguous}};
}

sub peek { my ($state, $ahead) = @_; return substr($state->{text}, $state->{at} + ($ahead // 0), 1) }
sub atEnd { my ($state) = @_; return $state->{at} >= length $state->{text} }

sub parseAlternatives {
    my ($state) = @_;
    my @alternatives;
    my $minLength;
    while (1) {
        my ($perl, $length) = parseSequence($state);
        push @alternatives, $perl;
        $minLength = $length if !defined $minLength || $length < $minLength;
        last unless !atEnd($state) && peek($state) eq '|';
        ++$state->{at};
    }
    # Alternatives, like repeated groups below, can match in several ways at one place.
    $state->{ambiguous} = 1 if @alternatives > 1;
    return (join('|', @alternatives), $minLength);
}

sub parseSequence {
    my ($state) = @_;
    my ($perl, $minLength) = ('', 0);
    while (!atEnd($state) && peek($state) ne '|' && peek($state) ne ')') {
        my ($atom, $length) = parseAtom($state);
        ($atom, $length) = parseQuantifier($state, $atom, $length);
        $perl .= $atom;
        $minLength += $length;
    }
    return ($perl, $minLength);
}

sub parseQuantifier {
    my ($state, $atom, $length) = @_;
    return ($atom, $length) if atEnd($state);
    my $c = peek($state);
    my ($min, $quantifier);
    if ($c eq '*' || $c eq '+' || $c eq '?') {
        ++$state->{at};
        ($min, $quantifier) = ($c eq '+' ? 1 : 0, $c);
    } elsif ($c eq '{') {
        my $rest = substr($state->{text}, $state->{at});
        $rest =~ /\A\{(\d*)(,?)(\d*)\}/ && ($1 ne '' || ($2 ne '' && $3 ne '')) or die "bad repetition\n";
        $state->{at} += $+[0];
        my ($low, $comma, $high) = ($1 eq '' ? 0 : $1, $2, $3);
        die "bad repetition\n" if $high ne '' && $high < $low;
        ($min, $quantifier) = ($low, $comma eq '' ? "{$low}" : "{$low,$high}");
    } else {
        return ($atom, $length);
    }
    !atEnd($state) && peek($state) =~ /[*+?{]/ and die "repetition of a repetition\n";
    $quantifier .= '?' if $state->{minimal};
    $state->{ambiguous} = 1 if substr($atom, 0, 1) eq '(';
    return ("(?:$atom)$quantifier", $length * $min);
}

sub parseAtom {
    my ($state) = @_;
    my $c = peek($state);
    ++$state->{at};
    if ($c eq '(') {
        my $open = '(';
        if (!atEnd($state) && peek($state) eq '?') {
            my $kind = peek($state, 1);
            $kind eq ':' || $kind eq '=' || $kind eq '!' or die "bad group\n";
            $open = "(?$kind";
            $state->{at} += 2;
        } else {
            ++$state->{groups};
        }
        my ($perl, $length) = parseAlternatives($state);
        !atEnd($state) && peek($state) eq ')' or die "unmatched (\n";
        ++$state->{at};
        $length = 0 if $open eq '(?=' || $open eq '(?!';
        return ("$open$perl)", $length);
    }
    return (classText(parseClass($state)), 1) if $c eq '[';
    return ('[\x00-\xFF]', 1) if $c eq '.';
    return ($state->{atStart} ? '\A' : '(?!)', 0) if $c eq '^';
    return ('\z', 0) if $c eq '$';
    die "nothing to repeat\n" if $c =~ /[*+?{]/;
    return parseEscape($state, 0) if $c eq '\\';
    return (literalText(ord $c), 1);
}

# What follows a backslash. Inside a class, a single character comes back as its code and a
# class as its list of bytes; outside, as Perl text and the least length it matches.
sub parseEscape {
    my ($state, $inClass) = @_;
    atEnd($state) and die "trailing backslash\n";
    my $c = peek($state);
    ++$state->{at};
    my %controls = (a => 7, f => 12, n => 10, r => 13, t => 9, v => 11);
    my $code;
    if (exists $controls{$c}) {
        $code = $controls{$c};
    } elsif ($c eq '0') {
        my ($digits) = substr($state->{text}, $state->{at}) =~ /\A([0-7]{0,3})/;
        $state->{at} += length $digits;
        $code = $digits eq '' ? 0 : oct $digits;
        die "bad octal\n" if $code > 255;
    } elsif ($c eq 'x') {
        my ($digits) = substr($state->{text}, $state->{at}) =~ /\A([0-9A-Fa-f]{0,4})/;
        $state->{at} += length $digits;
        $code = $digits eq '' ? 0 : hex $digits;
    } elsif ($c =~ /\A[dDsSwW]\z/) {
        return (undef, $classes{$c}) if $inClass;
        return (classText(@{$classes{$c}}), 1);
    } elsif ($c eq 'b' || $c eq 'B') {
        return (8) if $inClass && $c eq 'b';
        die "word boundary in a class\n" if $inClass;
        $state->{wordBoundary} = 1;
        my $w = classText(@{$classes{w}});
        return ($c eq 'b' ? "(?:(?<=$w)(?!$w)|(?<!$w)(?=$w))" : "(?:(?<=$w)(?=$w)|(?<!$w)(?!$w))", 0);
    } elsif ($c =~ /\A[1-9]\z/) {
        die "back-reference in a class\n" if $inClass;
        my ($digits) = substr($state->{text}, $state->{at}) =~ /\A(\d*)/;
        $state->{at} += length $digits;
        return ("(?:\\g{$c$digits})", 0);
    } else {
        $code = ord $c;
    }
    return ($code) if $inClass;
    return (literalText($code), 1);
}

# The bytes of a class: the first character after "[" or "[^" is a member even if it is "]";
# "-" between two characters makes a range and stands for itself anywhere else.
sub parseClass {
    my ($state) = @_;
    my %members;
    my $negative = 0;
    if (!atEnd($state) && peek($state) eq '^') {
        $negative = 1;
        ++$state->{at};
    }
    my ($pending, $rangePending);
    do {
        atEnd($state) and die "unterminated class\n";
        my $c = peek($state);
        ++$state->{at};
        if ($c eq '-' && defined $pending && !$rangePending) {
            $rangePending = 1;
        } else {
            if (defined $pending && !$rangePending) {
                $members{$pending} = 1;
                undef $pending;
            }
            my ($code, $class) = $c eq '\\' ? parseEscape($state, 1) : (ord $c);
            if (defined $code) {
                if ($rangePending) {
                    die "bad range\n" if $pending > $code;
                    $members{$_} = 1 for $pending .. ($code > 255 ? 255 : $code);
                    undef $pending;
                    $rangePending = 0;
                } else {
                    $pending = $code;
                }
            } else {
                $members{$_} = 1 for @$class;
            }
        }
    } while (atEnd($state) || peek($state) ne ']');
    ++$state->{at};
    $members{ord '-'} = 1 if $rangePending;
    $members{$pending} = 1 if defined $pending;
    delete $members{$_} for grep { $_ > 255 } keys %members;
    return $negative ? grep { !$members{$_} } 0 .. 255 : keys %members;
}
