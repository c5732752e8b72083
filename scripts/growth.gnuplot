# The picture of growth: for each scenario, the cost per unit of ours and of its floor at every
# size of the run. Called by scripts/bench.sh with `series` (the tab-separated costs that the
# benchmark program wrote) and `output` (the SVG to write).
set terminal svg size 1100,650 dynamic font "sans,11" background rgb "white"
set output output
set datafile separator "\t"
set logscale x 10
set logscale y 2
set format x "10^{%L}"
set key bottom right opaque samplen 2
set xrange [500:2000000]
set offsets 0, 0, graph 0.1, graph 0.35
set grid
scenarios = "tail -n +2 '".series."' | cut -f1 | uniq"
count = int(system(scenarios." | wc -l"))
name(i) = system(sprintf("%s | sed -n %dp", scenarios, i))
unit(i) = system(sprintf("tail -n +2 '%s' | awk -F '\t' -v s='%s' '$1 == s {print $5; exit}'", series, name(i)))
set multiplot layout 2,3 title "Cost per unit from 1,000 to 1,000,000 items: ours beside its floor"
do for [i = 1:count] {
    s = name(i)
    set title s
    set xlabel "items"
    set ylabel "ns per ".unit(i)
    plot series using (strcol(1) eq s ? $2 : NaN):3 with linespoints lw 2 pt 7 title "ours", \
         series using (strcol(1) eq s ? $2 : NaN):4 with linespoints lw 2 pt 5 dt 2 title "floor"
}
unset multiplot
