#!/usr/bin/perl
# Writes a DSL source of one card: HEADWORDS headword lines in a row sharing a body of about
# BODY_KB kilobytes, each of its lines with "~" (standing for the headword) when TILDE is 1.
# Such a card makes HEADWORDS entry lines of the whole body each: a few hundred kilobytes of
# source for hundreds of megabytes of output.
#
# usage: make-card.pl HEADWORDS BODY_KB TILDE OUTPUT
use strict;
use warnings;

@ARGV == 4 && $ARGV[0] =~ /^\d+$/ && $ARGV[1] =~ /^\d+$/ && $ARGV[2] =~ /^[01]$/
    or die "usage: $0 HEADWORDS BODY_KB TILDE OUTPUT\n";
my ($headwords, $bodyKb, $tilde, $outputPath) = @ARGV;
open(my $out, '>:raw', $outputPath) or die "can't write $outputPath: $!\n";
print $out "#NAME \"One card\"\n";
printf $out "head%05d\n", $_ for 1 .. $headwords;
my $bytes = 0;
for (my $line = 1; $bytes < $bodyKb * 1024; ++$line) {
    my $text = sprintf("\t[m1][p]n[/p] [trn]meaning %d of the word%s[/trn], [i]see also[/i] <<ref%d>> [c gray]{{note}}[/c][/m]\n",
                       $line, $tilde ? " ~" : "", $line);
    print $out $text;
    $bytes += length $text;
}
close($out) or die "can't write $outputPath: $!\n";
