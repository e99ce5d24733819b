#!/usr/bin/perl
# Writes a large, real-looking dictionary in the DSL source layout, the same bytes for the same
# size on every machine: a UTF-8 byte order mark and the usual directives, then entries of
# English headwords with Russian translations and Russian headwords with English ones, in the
# markup that real DSL sources use ([m1], [p], [trn], [i], [c], [com], [ex], [lang], [*], ['],
# [s]...[/s], <<references>>, {{editors' notes}}, {unsorted parts} and backslash escapes).
#
# A set of distinct entries is made first; the file repeats it with a round number after each
# headword, so that every headword stays unique. Rounds alternate between LF and CR LF line ends.
#
# usage: make-corpus.pl SIZE_MB OUTPUT
use strict;
use warnings;

@ARGV == 2 && $ARGV[0] =~ /^\d+$/ && $ARGV[0] > 0 or die "usage: $0 SIZE_MB OUTPUT\n";
my ($sizeMb, $outputPath) = @ARGV;
my $size = $sizeMb * 1024 * 1024;

# A small linear congruential generator: Perl's own rand differs between builds.
my $seed = 20240611;
sub pick {
    my ($n) = @_;
    $seed = ($seed * 1103515245 + 12345) % 2147483648;
    return int($seed / 65536) % $n;
}
sub oneOf { return $_[pick(scalar @_)] }

my @latinSyllables = qw(ba be bi bo bu ca co da de di do fa fe fi ga go ha he ka ke
  la le li lo lu ma me mi mo mu na ne ni no pa pe pi po ra re ri ro ru sa se si so
  ta te ti to tu va ve vi wa we ya str th sh ch ng er an en in on or ar al el il);
# Cyrillic syllables, written as UTF-8 bytes.
my @cyrillicSyllables = qw(ба бе би бо бу ва ве ви во да де ди до жа за зе зи ка ке ки ко
  ку ла ле ли ло лу ма ме ми мо на не ни но па пе пи по ра ре ри ро ру са се си со
  та те ти то ту ха хо ча че ши ща ю я ый ой ие ость ение ать ить);
my @partsOfSpeech = ('n', 'v', 'adj', 'adv', 'prep', 'conj', 'сущ.', 'гл.', 'прил.', 'нареч.');
my @labels = ('разг.', 'уст.', 'книжн.', 'irr', 'pl', 'f', 'm', 'n', 'спец.', 'тех.');
my @colours = ('green', 'darkgreen', 'gray', 'brown', 'blue');
my @notes = ('проверить', 'nur vor Adjektiven', 'см. словарь', 'TODO: example', 'редкое');

sub word {
    my ($syllables, $min, $max) = @_;
    my $count = $min + pick($max - $min + 1);
    return join '', map { oneOf(@$syllables) } 1 .. $count;
}
sub latinWord { return word(\@latinSyllables, 1, 4) }
sub cyrillicWord { return word(\@cyrillicSyllables, 1, 4) }
sub phrase {
    my ($wordOf, $min, $max) = @_;
    my $count = $min + pick($max - $min + 1);
    return join ' ', map { $wordOf->() } 1 .. $count;
}

sub headword {
    my ($english) = @_;
    my $head = $english ? latinWord() : cyrillicWord();
    my $kind = pick(12);
    return "{to }$head" if $english && $kind == 0;
    return "$head\{s\}" if $english && $kind == 1;
    return "$head \\(" . latinWord() . "\\)" if $kind == 2;
    return "$head " . ($english ? latinWord() : cyrillicWord()) if $kind == 3;
    return $head;
}

sub translationLine {
    my ($english, $sense) = @_;
    my $target = $english ? \&cyrillicWord : \&latinWord;
    my $source = $english ? \&latinWord : \&cyrillicWord;
    my $kind = pick(10);
    if ($kind == 0) {
        return "\t[m1][s]" . latinWord() . ".wav[/s] [c " . oneOf(@colours) . "]\\[[t]"
            . latinWord() . "[/t]\\][/c][/m]";
    }
    if ($kind <= 4) {
        my @translations = map { "[trn]" . $target->() . "[/trn]" } 0 .. pick(3);
        my $line = "\t[m1]$sense. [p]" . oneOf(@partsOfSpeech) . "[/p] " . join(', ', @translations);
        $line .= " [i]" . oneOf(@labels) . "[/i]" if pick(2);
        $line .= " [com](" . phrase($target, 1, 3) . ")[/com]" if pick(3) == 0;
        $line .= " {{" . oneOf(@notes) . "}}" if pick(5) == 0;
        return "$line\[/m]";
    }
    if ($kind <= 7) {
        my $id = $english ? 1033 : 1049;
        return "\t[m2][*][ex][lang id=$id]" . ucfirst(phrase($source, 2, 6)) . ".[/lang] — "
            . phrase($target, 2, 6) . "[/ex][/*][/m]";
    }
    if ($kind == 8) {
        return "\t[m1][com]см. тж.[/com] <<" . $source->() . ">>, <<" . $source->() . ">>[/m]";
    }
    return "\t[m1][c]" . oneOf(@labels) . "[/c] [trn]" . $target->() . "[']" . $target->()
        . "[/']" . "[/trn] \\[" . phrase($target, 1, 2) . "\\][/m]";
}

my @entries;
for my $index (1 .. 20000) {
    my $english = $index % 3 != 0;
    my @lines = map { translationLine($english, $_) } 1 .. 1 + pick(6);
    push @entries, [headword($english), \@lines, pick(4) != 0];
}

open my $output, '>:raw', $outputPath or die "can't write $outputPath: $!\n";
my $text = "\xEF\xBB\xBF#NAME \"Tarvolex Benchmark (English-Russian)\"\n"
    . "#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"Russian\"\n\n";
my $written = 0;
ROUND: for (my $round = 1; ; ++$round) {
    my $eol = $round % 2 ? "\n" : "\r\n";
    for my $entry (@entries) {
        my ($head, $lines, $spaced) = @$entry;
        $text .= "$head $round$eol" . join($eol, @$lines) . $eol;
        $text .= $eol if $spaced;
        if (length $text >= 1 << 20) {
            print $output $text or die "can't write $outputPath: $!\n";
            $written += length $text;
            $text = '';
            last ROUND if $written >= $size;
        }
    }
}
print $output $text or die "can't write $outputPath: $!\n";
close $output or die "can't write $outputPath: $!\n";
